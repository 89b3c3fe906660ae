#include "ax/visit_budget.h"

namespace quillow::ax {
namespace {

// The innermost budget in force on this thread, and the reads refused here so far.
thread_local VisitBudget* innermost = nullptr;
thread_local std::uint64_t refused = 0;

}  // namespace

VisitBudget::VisitBudget(std::size_t visits) : left_(visits), outer_(innermost) { innermost = this; }

VisitBudget::~VisitBudget() { innermost = outer_; }

bool VisitBudget::spend() {
  // First see whether all can pay, so that a refused read spends nothing anywhere.
  for (VisitBudget* budget = innermost; budget != nullptr; budget = budget->outer_) {
    if (budget->left_ == 0) {
      budget->exhausted_ = true;
      ++refused;
      return false;
    }
  }
  for (VisitBudget* budget = innermost; budget != nullptr; budget = budget->outer_) --budget->left_;
  return true;
}

std::uint64_t VisitBudget::refusals() { return refused; }

}  // namespace quillow::ax
