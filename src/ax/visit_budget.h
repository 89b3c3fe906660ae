#pragma once

#include <cstddef>
#include <cstdint>

namespace quillow::ax {

// The elements one search may read (findDescendant, and the walk through the menus for the New
// Window entries). A real browser's lookups stay far below it: a Firefox window holds about 150
// elements within four levels, Safari's menus a few hundred; a window with a few thousand tabs
// still fits. A tree wider than that (one that is hostile or broken) ends the search with no
// answer, after a second or so, instead of keeping it busy for minutes.
inline constexpr std::size_t kMaxVisitsPerSearch = 10'000;

// The elements a whole doctor run may read, across all its checks and their searches.
inline constexpr std::size_t kMaxVisitsPerDoctorRun = 2 * kMaxVisitsPerSearch;

// A bound on the reads of the browser that a lookup makes, so that it ends in bounded time on any
// tree. While a budget lives, every read on this thread (one message, however many attributes it
// asks for) spends one visit of it and of every budget around it. A read that finds one of them
// spent is not made and has no answer: never absent, so that a lookup over budget ends with
// timedOut rather than with a wrong notFound. Budgets nest, innermost last; each one ends before
// the one around it.
class VisitBudget {
 public:
  // A budget of `visits` reads, in force on this thread until it goes.
  explicit VisitBudget(std::size_t visits);
  ~VisitBudget();
  VisitBudget(const VisitBudget&) = delete;
  VisitBudget& operator=(const VisitBudget&) = delete;

  // True once a read was refused for want of this budget.
  bool exhausted() const { return exhausted_; }

  // Spends one visit of every budget in force on this thread and returns true; or, when one of
  // them has none left, spends nothing, marks that one exhausted and returns false. Without a
  // budget in force it is always true.
  static bool spend();
  // How many reads were refused on this thread for want of budget: a caller compares two counts
  // to learn whether a budget ran out in between.
  static std::uint64_t refusals();

 private:
  std::size_t left_;
  bool exhausted_ = false;
  VisitBudget* outer_;
};

}  // namespace quillow::ax
