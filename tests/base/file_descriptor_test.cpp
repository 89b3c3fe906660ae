#include "base/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillow {
namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Two fresh descriptors: the ends of a pipe.
std::pair<int, int> twoDescriptors() {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  return {ends[0], ends[1]};
}

TEST(FileDescriptor, ClosesWhatItHoldsOnceWhateverWayItGoes) {
  const auto [a, b] = twoDescriptors();
  {
    FileDescriptor first(a);
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), a);
    second.reset(b);  // closes a, holds b
    EXPECT_FALSE(isOpen(a));
    EXPECT_TRUE(isOpen(b));
    FileDescriptor third;
    third = std::move(second);
    EXPECT_EQ(third.get(), b);
  }
  EXPECT_FALSE(isOpen(b));
}

TEST(FileDescriptor, ReleaseHandsItOverAndCloseReports) {
  const auto [a, b] = twoDescriptors();
  FileDescriptor released(a);
  EXPECT_EQ(released.release(), a);
  EXPECT_EQ(released.get(), -1);
  EXPECT_TRUE(isOpen(a));
  FileDescriptor closing(a);
  EXPECT_TRUE(closing.close());
  EXPECT_FALSE(isOpen(a));
  EXPECT_FALSE(closing);
  EXPECT_TRUE(closing.close());  // nothing held: nothing to fail

  // A descriptor closed behind its owner's back: close says so.
  FileDescriptor stale(b);
  ASSERT_EQ(::close(b), 0);
  EXPECT_FALSE(stale.close());
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace quillow
