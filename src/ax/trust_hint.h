#pragma once

#include <string_view>

namespace quillow::ax {

// One sentence that tells a person how this platform grants the permission to control other
// applications, and to whom.
std::string_view trustHint();

}  // namespace quillow::ax
