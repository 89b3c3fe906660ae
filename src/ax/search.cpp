#include "ax/search.h"

#include <time.h>

#include <cerrno>

#include "ax/attributes.h"

namespace quillow::ax {

std::optional<Element> findDescendant(const Element& root, int depth,
                                      const std::function<bool(const Element&)>& where) {
  if (depth <= 0) return std::nullopt;
  for (const Element& child : children(root)) {
    if (where(child)) return child;
    if (auto found = findDescendant(child, depth - 1, where)) return found;
  }
  return std::nullopt;
}

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void pollingPause() {
  timespec remaining{0, 50'000'000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace quillow::ax
