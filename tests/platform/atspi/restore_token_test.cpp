// The portal's restore token on disk: the user's alone, replaced whole, and nothing but a token
// read back from it.
#include "platform/atspi/restore_token.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace quillow::atspi {
namespace {

using testing::TempDir;

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(RestoreToken, KeptInAFolderOfTheUsersAloneAndReplacedWhole) {
  const TempDir temp;
  // Missing parents are made too, as ~/.local/state is on a new account.
  const std::string directory = temp.file("state/quillow");
  EXPECT_EQ(readToken(directory), std::nullopt);
  ASSERT_TRUE(keepToken(directory, "0f19aa24-acee-4f26-bc98-c16d4bac858f"));
  EXPECT_EQ(modeOf(directory), 0700u);
  EXPECT_EQ(modeOf(directory + "/" + kTokenFileName), 0600u);
  EXPECT_EQ(readToken(directory), "0f19aa24-acee-4f26-bc98-c16d4bac858f");

  ASSERT_TRUE(keepToken(directory, "8d1e0ad7-5d3b-4bb5-9d53-3d1a0c8a1f20"));
  EXPECT_EQ(readToken(directory), "8d1e0ad7-5d3b-4bb5-9d53-3d1a0c8a1f20");
  // Nothing of the replacement is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()), 1);

  dropToken(directory);
  EXPECT_EQ(readToken(directory), std::nullopt);
  dropToken(directory);  // nothing to drop
}

TEST(RestoreToken, OnlyATokenIsReadBackAndAnythingElseIsDropped) {
  const TempDir temp;
  const std::string directory = temp.file("quillow");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string file = directory + "/" + kTokenFileName;
  for (const char* contents : {"", "\n", "two words", "a;b", "x\ny", "-X-"}) {
    testing::writeFile(file, contents);
    const bool token = std::string_view(contents) == "-X-";
    EXPECT_EQ(readToken(directory).has_value(), token) << contents;
    EXPECT_EQ(std::filesystem::exists(file), token) << contents;
  }
  testing::writeFile(file, std::string(129, 'a'));
  EXPECT_EQ(readToken(directory), std::nullopt);
  EXPECT_FALSE(keepToken(directory, "not a token"));
  EXPECT_FALSE(keepToken(directory, ""));
}

TEST(RestoreToken, NeitherALinkNorAFifoIsFollowed) {
  const TempDir temp;
  const std::string directory = temp.file("quillow");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string file = directory + "/" + kTokenFileName;
  const std::string elsewhere = temp.file("elsewhere");
  testing::writeFile(elsewhere, "0f19aa24-acee-4f26-bc98-c16d4bac858f");
  ASSERT_EQ(symlink(elsewhere.c_str(), file.c_str()), 0);
  EXPECT_EQ(readToken(directory), std::nullopt);
  // Kept over the link, which is replaced: the file it pointed at keeps what it held.
  ASSERT_TRUE(keepToken(directory, "abc"));
  EXPECT_EQ(testing::readFile(elsewhere), "0f19aa24-acee-4f26-bc98-c16d4bac858f");
  EXPECT_EQ(readToken(directory), "abc");

  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(readToken(directory), std::nullopt);  // at once: no writer holds it open

  // A folder that is a link is not used.
  const std::string linked = temp.file("linked");
  ASSERT_EQ(symlink(directory.c_str(), linked.c_str()), 0);
  EXPECT_FALSE(keepToken(linked, "abc"));
}

TEST(RestoreToken, ItsFolderFollowsTheStateDirectory) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::string savedState = state ? state : "", savedHome = home ? home : "";
  setenv("XDG_STATE_HOME", "/s", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(tokenDirectory(), "/s/quillow");
  setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(tokenDirectory(), "/h/.local/state/quillow");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(tokenDirectory(), "/h/.local/state/quillow");
  unsetenv("HOME");
  EXPECT_EQ(tokenDirectory(), "");
  if (state) setenv("XDG_STATE_HOME", savedState.c_str(), 1);
  if (home) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace quillow::atspi
