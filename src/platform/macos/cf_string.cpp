#include "platform/macos/cf_string.h"

#include "base/utf8.h"

namespace quillow::ax {
namespace {

// The string's UTF-16 units converted one by one, each unpaired surrogate to U+FFFD.
std::string repairedFromUtf16(CFStringRef string, CFIndex length) {
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  static_assert(sizeof(UniChar) == sizeof(char16_t));
  CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar*>(units.data()));
  return utf8::fromUtf16(units);
}

}  // namespace

std::optional<std::string> utf8String(CFStringRef string) {
  if (string == nullptr) return std::nullopt;
  const CFIndex length = CFStringGetLength(string);
  const CFRange whole = CFRangeMake(0, length);
  // The length counts UTF-16 units, not bytes: a first pass without a buffer measures the
  // exact UTF-8 size. A short count of converted units means the conversion stopped, at a
  // unit UTF-8 cannot hold.
  CFIndex size = 0;
  if (CFStringGetBytes(string, whole, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size) !=
      length) {
    return repairedFromUtf16(string, length);
  }
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  CFIndex written = 0;
  const CFIndex converted = CFStringGetBytes(string, whole, kCFStringEncodingUTF8, 0, false,
                                             reinterpret_cast<UInt8*>(text.data()), size, &written);
  if (converted != length || written != size) return repairedFromUtf16(string, length);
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
