#include "platform/macos/cf_string.h"

namespace quillow::ax {

std::optional<std::string> utf8String(CFStringRef string) {
  if (string == nullptr) return std::nullopt;
  const CFIndex length = CFStringGetLength(string);
  const CFRange whole = CFRangeMake(0, length);
  // The length counts UTF-16 units, not bytes: a first pass without a buffer measures the
  // exact UTF-8 size. A short count of converted units means the conversion stopped.
  CFIndex size = 0;
  if (CFStringGetBytes(string, whole, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size) !=
      length) {
    return std::nullopt;
  }
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  CFIndex written = 0;
  const CFIndex converted = CFStringGetBytes(string, whole, kCFStringEncodingUTF8, 0, false,
                                             reinterpret_cast<UInt8*>(text.data()), size, &written);
  if (converted != length || written != size) return std::nullopt;
  return text;
}

CfRef<CFStringRef> cfString(std::string_view text) {
  // string_view may hold a null pointer when empty; hand Core Foundation a real one.
  static const UInt8 none = 0;
  const UInt8* bytes = text.empty() ? &none : reinterpret_cast<const UInt8*>(text.data());
  // NULL for invalid UTF-8, which the empty owner carries to the caller.
  return CfRef<CFStringRef>::adopt(CFStringCreateWithBytes(
      kCFAllocatorDefault, bytes, static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

}  // namespace quillow::ax
