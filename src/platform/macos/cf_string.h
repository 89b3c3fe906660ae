#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/macos/cf_ref.h"

// Text between Core Foundation strings (UTF-16 inside) and the UTF-8 the core works in.
namespace quillow::ax {

// The whole string as UTF-8, or nothing when `string` is NULL. An unpaired surrogate, which
// UTF-8 cannot hold, becomes U+FFFD, as the core repairs every text it reads.
std::optional<std::string> utf8String(CFStringRef string);

// A new string holding `text`; an empty owner when `text` is not valid UTF-8.
CfRef<CFStringRef> cfString(std::string_view text);

}  // namespace quillow::ax
