#pragma once

// Objective-C++ only (ARC): the autorelease pool every Foundation and AppKit call runs in.

// An Objective-C object that the body returns outlives the drained pool only because ARC
// retains it.
#if !__has_feature(objc_arc)
#error "autorelease_pool.h needs ARC: compile Objective-C++ with -fobjc-arc"
#endif

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillow {

// Runs `body` inside an autorelease pool and returns what it returns; the pool is drained when
// `body` returns or throws. A command-line tool has no run loop that would drain autoreleased
// objects. ARC pops @autoreleasepool only on the normal path, so an exception is caught inside
// the pool and rethrown, unchanged, once the pool is gone.
template <typename Body>
auto withAutoreleasePool(Body&& body) {
  using Result = std::invoke_result_t<Body&>;
  static_assert(!std::is_reference_v<Result>, "the result must outlive the pool");
  std::exception_ptr thrown;
  if constexpr (std::is_void_v<Result>) {
    @autoreleasepool {
      try {
        body();
      } catch (...) {
        thrown = std::current_exception();
        if (!thrown) throw;  // an exception the C++ runtime cannot hold: let it go as it is
      }
    }
    if (thrown) std::rethrow_exception(thrown);
  } else {
    std::optional<Result> result;
    @autoreleasepool {
      try {
        result.emplace(body());
      } catch (...) {
        thrown = std::current_exception();
        if (!thrown) throw;
      }
    }
    if (thrown) std::rethrow_exception(thrown);
    return std::move(*result);
  }
}

}  // namespace quillow
