#include "ax/trust_hint.h"

namespace quillow::ax {

std::string_view trustHint() {
  // macOS grants the permission to the application that starts quillow, not to quillow.
  return "Turn on the application that runs quillow (for example your terminal) in System Settings > "
         "Privacy & Security > Accessibility (on macOS 12: System Preferences > Security & Privacy > "
         "Privacy > Accessibility).";
}

}  // namespace quillow::ax
