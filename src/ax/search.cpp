#include "ax/search.h"

#include <time.h>

#include <cerrno>
#include <optional>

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

namespace {

// Whether `element` lies at most `depth` levels below `root`, by its parents.
Read<bool> isWithin(const Element& root, Element element, int depth) {
  for (int level = 1; level <= depth; ++level) {
    const Read<Element> parent = elementAttribute(element, "AXParent");
    if (!parent.answered()) return Read<bool>::noAnswer();
    if (!parent) return false;
    if (*parent == root) return true;
    element = *parent;
  }
  return false;
}

}  // namespace

Read<Element> findDescendantWithIdentifier(const Element& root, int depth, std::string_view wanted) {
  if (depth <= 0) return Read<Element>::absent();
  // The search message and the reads that check its matches share one budget, as a walk's do.
  std::optional<VisitBudget> budget(std::in_place, kMaxVisitsPerSearch);
  if (!VisitBudget::spend()) return Read<Element>::noAnswer();
  std::vector<Element> matches;
  const Status status = root.copyDescendantsWithIdentifier(wanted, matches);
  if (status == status::notImplemented) {
    budget.reset();
    return findDescendant(root, depth, [wanted](std::string_view id) { return id == wanted; });
  }
  switch (readOutcome(status)) {
    case ReadOutcome::value: break;
    case ReadOutcome::absent: return Read<Element>::absent();
    case ReadOutcome::noAnswer: return Read<Element>::noAnswer();
  }
  bool unanswered = false;
  for (const Element& match : matches) {
    if (budget->exhausted()) return Read<Element>::noAnswer();
    const Read<bool> within = isWithin(root, match, depth);
    if (!within.answered()) {
      unanswered = true;
    } else if (within == true) {
      // The first in pre-order within the depth, as the walk would find it; its identifier read
      // back, for the platform's own matching may be looser.
      const Read<std::string> id = identifier(match);
      if (!id.answered()) return Read<Element>::noAnswer();
      if (*id == wanted) return match;
    }
  }
  return unanswered ? Read<Element>::noAnswer() : Read<Element>::absent();
}

void pollingPause() {
  timespec remaining{0, 50'000'000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace quillow::ax
