#include "platform/macos/autorelease_pool.h"

#import <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// The tests watch objects through weak references, which ARC sets to nil when they go.
#if !__has_feature(objc_arc)
#error "autorelease_pool_test.mm needs ARC: compile Objective-C++ with -fobjc-arc"
#endif

namespace quillow {
namespace {

// Each body hands a new object to the innermost pool alone, and keeps a weak reference to it:
// the reference is nil once that pool has been drained.

TEST(AutoreleasePool, IsDrainedWhenTheBodyThrowsAndTheErrorArrivesUnchanged) {
  __weak NSObject* watched = nil;
  try {
    withAutoreleasePool([&] {
      NSObject* __autoreleasing object = [[NSObject alloc] init];
      watched = object;
      throw std::runtime_error("thrown inside the pool");
    });
    ADD_FAILURE() << "the error did not arrive";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "thrown inside the pool");
    EXPECT_TRUE(watched == nil);
  }
}

TEST(AutoreleasePool, IsDrainedWhenTheBodyReturnsAndItsResultOutlivesIt) {
  __weak NSObject* watched = nil;
  const std::unique_ptr<int> result = withAutoreleasePool([&] {
    NSObject* __autoreleasing object = [[NSObject alloc] init];
    watched = object;
    return std::make_unique<int>(7);
  });
  EXPECT_TRUE(watched == nil);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(*result, 7);
}

}  // namespace
}  // namespace quillow
