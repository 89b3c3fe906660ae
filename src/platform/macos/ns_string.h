#pragma once

// Objective-C++ only (ARC): turns the core's UTF-8 text into an NSString.

// nsString's result outlives its Core Foundation owner only because ARC retains it on return.
#if !__has_feature(objc_arc)
#error "ns_string.h needs ARC: compile Objective-C++ with -fobjc-arc"
#endif

#import <Foundation/Foundation.h>

#include <string_view>

#include "platform/macos/cf_string.h"

namespace quillow {

// `text` as an NSString, or nil when it is not valid UTF-8: such text cannot name anything the
// platform publishes, and must not reach an API that requires a string.
inline NSString* nsString(std::string_view text) {
  const ax::CfRef<CFStringRef> string = ax::cfString(text);
  // __bridge: no transfer. ARC retains the result on return, before `string` releases its own
  // reference, so the NSString outlives the owner.
  return string ? (__bridge NSString*)string.get() : nil;
}

}  // namespace quillow
