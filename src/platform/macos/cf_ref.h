#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <type_traits>
#include <utility>

namespace quillow::ax {

// Owns one Core Foundation reference (or none) and releases it when the owner goes. This is the
// only place that releases Core Foundation objects, so NULL is checked once, here: CFRelease(NULL)
// crashes. `T` is a reference type such as CFStringRef, CFTypeRef or AXUIElementRef. Move-only.
template <typename T>
class CfRef {
 public:
  CfRef() = default;

  // Takes over a reference the caller already owns: the result of a Create or Copy call.
  static CfRef adopt(T ref) { return CfRef(ref); }

  // Keeps a borrowed reference (an array entry, a constant) alive by retaining it.
  static CfRef retain(T ref) {
    if (ref != nullptr) CFRetain(ref);
    return CfRef(ref);
  }

  CfRef(CfRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}

  // Hands a reference to an owner of a more general type, such as a CFStringRef to a CFTypeRef.
  template <typename U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U, T>)
  CfRef(CfRef<U>&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}

  CfRef& operator=(CfRef&& other) noexcept {
    if (this != &other) {
      reset();
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }

  CfRef(const CfRef&) = delete;
  CfRef& operator=(const CfRef&) = delete;

  ~CfRef() { reset(); }

  // The reference, still owned here: valid while this owner lives.
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  template <typename>
  friend class CfRef;

  explicit CfRef(T ref) : ref_(ref) {}

  void reset() {
    if (ref_ != nullptr) CFRelease(ref_);
    ref_ = nullptr;
  }

  T ref_ = nullptr;
};

}  // namespace quillow::ax
