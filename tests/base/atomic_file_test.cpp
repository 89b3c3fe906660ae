/*
 * Runs writeFileAtomically in a real temporary directory, opened once as a descriptor, and checks
 * the outcome from outside with stat, readFile and a directory listing. The return value is 0 on
 * success and an errno value such as EISDIR on failure. Where names() is compared, the list must
 * match exactly, so a leftover temporary fails the test after a good write as well as after a
 * failed one.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_descriptor.h"
#include "support/temp_dir.h"

namespace quillow {
namespace {

using testing::readFile;
using testing::TempDir;

// The permission bits of the file at `path`.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // st_mode also carries the file type; the mask keeps only the permission, set-ID and sticky
  // bits, so 0100644 compares as 0644.
  return info.st_mode & 07777;
}

// Runs `body` with this umask, restoring the previous one after.
template <class Body>
void withUmask(mode_t mask, Body body) {
  // The umask belongs to the whole process. An ASSERT inside `body` returns from the lambda alone,
  // so the restore below still runs.
  const mode_t previous = umask(mask);
  body();
  umask(previous);
}

class AtomicFileTest : public ::testing::Test {
 protected:
  int write(const std::string& name, const std::string& bytes, FileMode mode = {}) {
    return writeFileAtomically(directory.get(), name, bytes, mode);
  }
  // The names in the directory: a temporary left behind shows here.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      found.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Must stay above `directory`, whose initializer uses its path. Destruction runs in reverse, so
  // the descriptor closes before the TempDir goes.
  TempDir dir;
  FileDescriptor directory{open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
};

TEST_F(AtomicFileTest, WritesANewFileAndReplacesAnOldOneWholeLeavingNothingElse) {
  ASSERT_EQ(write("state.json", "first"), 0);
  EXPECT_EQ(readFile(dir.file("state.json")), "first");
  ASSERT_EQ(write("state.json", "second, longer than the first"), 0);
  EXPECT_EQ(readFile(dir.file("state.json")), "second, longer than the first");
  ASSERT_EQ(write("state.json", ""), 0);
  EXPECT_EQ(readFile(dir.file("state.json")), "");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicFileTest, ThePermissionsAreTheCallersExactlyOrLessTheUmask) {
  struct Case {
    FileMode mode;
    mode_t mask;
    mode_t expected;
  };
  // 0666 less 022 is 0644, while an exact 0751 survives 077. Each case replaces the file of the
  // one before, whose bits differ, so a mode inherited from the old file would fail.
  const Case cases[] = {
      {{0600, false}, 022, 0600}, {{0666, false}, 022, 0644}, {{0666, false}, 077, 0600},
      {{0666, true}, 022, 0666},  {{0751, true}, 077, 0751},  {{0400, true}, 0, 0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode.bits) + (c.mode.exact ? " exact" : " less umask"));
    withUmask(c.mask, [&] { ASSERT_EQ(write("file", "x", c.mode), 0); });
    EXPECT_EQ(modeOf(dir.file("file")), c.expected);
  }
}

TEST_F(AtomicFileTest, ALinkAtTheNameIsReplacedNotFollowed) {
  testing::writeFile(dir.file("target"), "kept");
  std::filesystem::create_symlink("target", dir.path() / "link");
  ASSERT_EQ(write("link", "new"), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "link"));
  EXPECT_EQ(readFile(dir.file("link")), "new");
  EXPECT_EQ(readFile(dir.file("target")), "kept");
}

TEST_F(AtomicFileTest, AFailedStepGivesItsErrorAndLeavesTheOldFileAndNoTemporary) {
  std::filesystem::create_directory(dir.path() / "directory");
  testing::writeFile(dir.path() / "directory" / "inside", "");
  EXPECT_EQ(write("directory", "x"), EISDIR);  // the rename: a file cannot replace a directory
  EXPECT_EQ(writeFileAtomically(-1, "file", "x", {}), EBADF);
  EXPECT_EQ(names(), std::vector<std::string>{"directory"});
}

}  // namespace
}  // namespace quillow
