/*
 * Supplies fixed advice, as a view of a literal that never expires.
 */
#include "ax/trust_hint.h"

namespace quillow::ax {

std::string_view trustHint() {
  return "Run quillow-sim grant with the path of this quillow executable.";
}

}  // namespace quillow::ax
