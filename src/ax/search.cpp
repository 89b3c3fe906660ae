#include "ax/search.h"

#include <time.h>

#include <cerrno>

#include "ax/attributes.h"
#include "ax/visit_budget.h"

namespace quillow::ax {

namespace {

using Test = std::function<bool(std::string_view)>;

// Searches among `elements`, which lie `depth` levels above the search's last level plus one.
// `unanswered` is set when any read went unanswered. Once `budget` is spent nothing more can be
// read: the search ends there.
std::optional<Element> search(const std::vector<Element>& elements, int depth, const Test& where,
                              const VisitBudget& budget, bool& unanswered) {
  for (const Element& element : elements) {
    if (budget.exhausted()) {
      unanswered = true;
      return std::nullopt;
    }
    if (depth == 1) {
      const Read<std::string> id = identifier(element);
      if (!id.answered()) {
        unanswered = true;
      } else if (where(*id)) {
        return element;
      }
      continue;
    }
    auto read = attributes(element, {"AXIdentifier", "AXChildren"});
    const Read<std::string> id = asIdentifier(std::move(read[0]));
    if (!id.answered()) {
      unanswered = true;
    } else if (where(*id)) {
      return element;
    }
    Read<std::vector<Element>> below = asChildren(std::move(read[1]));
    if (!below.answered()) {
      unanswered = true;
    } else if (auto found = search(*below, depth - 1, where, budget, unanswered)) {
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace

Read<Element> findDescendant(const Element& root, int depth, const Test& where) {
  if (depth <= 0) return Read<Element>::absent();
  const VisitBudget budget(kMaxVisitsPerSearch);
  const Read<std::vector<Element>> top = children(root);
  if (!top.answered()) return Read<Element>::noAnswer();
  bool unanswered = false;
  if (auto found = search(*top, depth, where, budget, unanswered)) return *std::move(found);
  return unanswered ? Read<Element>::noAnswer() : Read<Element>::absent();
}

void pollingPause() {
  timespec remaining{0, 50'000'000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace quillow::ax
