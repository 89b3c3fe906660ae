/*
 * Runs the built quillow binary as a child process to draw symbols into PNG files, then judges
 * each run by its exit status, its two output streams, the decoded picture and what is left in the
 * directory. The tests share a fixture with a fresh temporary directory and a path out.png in it.
 * The failed-write tests first render a small picture, then make a larger render over it fail, and
 * compare the file's bytes and the directory's names from before and after. Status 0 goes with an
 * empty JSON object, 4 with notFound and 1 with a described write error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <set>

#include "support/png_file.h"
#include "support/process.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace quillow {
namespace {

using testing::Outcome;
using testing::runProcess;

Outcome quillow(const std::vector<std::string>& arguments) {
  return runProcess(QUILLOW_BINARY, arguments);
}

// The names in a directory.
std::set<std::string> listing(const std::filesystem::path& directory) {
  std::set<std::string> names;
  // A set, because the iterator's order is unspecified. Subdirectories are named but not entered.
  for (const auto& item : std::filesystem::directory_iterator(directory)) names.insert(item.path().filename());
  return names;
}

class RenderSymbolCommand : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Initialised from dir, so it must stay declared after it.
  const std::string out = dir.file("out.png");
};

TEST_F(RenderSymbolCommand, WritesThePngAndPrintsAnEmptyObject) {
  // No browser runs here, and the bundle identifier names none: render-symbol never asks.
  const Outcome o = quillow({"render-symbol", "--bundle-id", "no.such.browser", QUILLOW_FILLED_SYMBOL, out,
                             "--background", "1e90ff", "--color", "ffffff", "--size", "48"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "{}\n");
  EXPECT_EQ(o.err, "");
  const auto png = testing::readPng(out);
  EXPECT_EQ(png.width, 48u);
  EXPECT_EQ(png.height, 48u);
  // PNG colour type 6 is RGB with alpha, the four channels that the lambda below reads.
  EXPECT_EQ(png.colorType, 6);
  // Exactly the colours asked for: every platform draws in sRGB, the colours' own space.
  const auto rgba = [](const std::uint8_t* pixel) { return std::array<int, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}; };
  // The corner lies outside the symbol and shows the background: 1e90ff becomes 0x1e, 0x90, 0xff,
  // with full alpha. Pixel (24, 24) is the middle of the 48 by 48 bitmap, inside the filled
  // symbol, and shows the foreground.
  EXPECT_EQ(rgba(png.pixel(0, 0)), (std::array<int, 4>{0x1e, 0x90, 0xff, 0xff}));
  EXPECT_EQ(rgba(png.pixel(24, 24)), (std::array<int, 4>{0xff, 0xff, 0xff, 0xff}));
}

TEST_F(RenderSymbolCommand, OnePixel) {
  const Outcome o = quillow({"render-symbol", "star", out, "--size", "1"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "{}\n");
  const auto png = testing::readPng(out);
  EXPECT_EQ(png.width, 1u);
  EXPECT_EQ(png.height, 1u);
  EXPECT_EQ(png.colorType, 6);
}

TEST_F(RenderSymbolCommand, ReplacesAnExistingFile) {
  // 1 MiB is far more than the picture needs (64 * 64 pixels of 4 bytes are 16 KiB before
  // compression), so old bytes left after the new ones would show in the file size below.
  testing::writeFile(out, std::string(1 << 20, 'x'));
  chmod(out.c_str(), 0640);
  const Outcome o = quillow({"render-symbol", "star", out});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto png = testing::readPng(out);
  // No --size was given, so this also pins the default of 64.
  EXPECT_EQ(png.width, 64u);
  EXPECT_LT(std::filesystem::file_size(out), 1u << 20);
  struct stat info {};
  ASSERT_EQ(stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // the permissions stay
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"out.png"});  // and nothing is left beside it
}

TEST_F(RenderSymbolCommand, ASymbolicLinkIsFollowedAndItsTargetReplaced) {
  std::filesystem::create_directory(dir.path() / "elsewhere");
  const std::string target = dir.file("elsewhere/target.png");
  testing::writeFile(target, "old");
  // A relative target counts from the link's own directory, not from the directory quillow runs
  // in.
  std::filesystem::create_symlink("elsewhere/target.png", dir.path() / "link.png");
  // A link to a file that does not exist yet: the file is made where it points.
  std::filesystem::create_symlink("elsewhere/new.png", dir.path() / "dangling.png");
  for (const char* name : {"link.png", "dangling.png"}) {
    SCOPED_TRACE(name);
    const Outcome o = quillow({"render-symbol", "star", dir.file(name), "--size", "8"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Renaming a finished file over the link's own path would turn the link into a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / name));
    EXPECT_EQ(testing::readPng(dir.file(name)).width, 8u);
  }
  EXPECT_EQ(testing::readPng(target).width, 8u);
  EXPECT_EQ(listing(dir.path() / "elsewhere"), (std::set<std::string>{"new.png", "target.png"}));
}

TEST_F(RenderSymbolCommand, OnlyARegularFileIsReplacedAndNothingBlocks) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo", dir.path() / "link-to-fifo");
  std::filesystem::create_directory(dir.path() / "a-directory");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, "not a regular file"},  // no reader: opening it to write would wait forever
      {dir.file("link-to-fifo"), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {dir.file("a-directory"), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome o = runProcess(QUILLOW_BINARY, {"render-symbol", "star", c.path}, {{}, -1, 20});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // The message names the path as it was given: for link-to-fifo the link, not the fifo behind
    // it.
    EXPECT_EQ(o.err, "quillow: cannot write " + c.path + ": " + c.reason + "\n");
  }
  // Each entry is still there, and no temporary file was left by the refused runs.
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"a-directory", "fifo", "link-to-fifo"}));
}

// Renders over the previous out.png in `directory` with `command` before quillow's arguments, where
// the write fails, and checks that the previous file is still whole and nothing was left behind.
class FailedWrite : public RenderSymbolCommand {
 protected:
  static void writePrevious(const std::filesystem::path& directory) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(quillow({"render-symbol", "star", (directory / "out.png").string(), "--size", "8"}).status, 0);
  }
  static void expectPreviousFileKept(const std::filesystem::path& directory, const std::vector<std::string>& command,
                                     const std::string& reason) {
    const std::string path = (directory / "out.png").string();
    // The bytes and names must be taken after writePrevious and before the failing run, or there
    // is nothing to compare with.
    const std::string previous = testing::readFile(path);
    const auto before = listing(directory);
    std::vector<std::string> arguments = command;
    // 512 pixels where the previous file had 8, so that the new picture needs more room than the
    // limit leaves.
    arguments.insert(arguments.end(), {"render-symbol", "star", path, "--size", "512"});
    // The first element is the program and the rest its arguments, so the command must not be
    // empty. With the shell as program, QUILLOW_BINARY becomes $0 and everything from
    // render-symbol on becomes "$@".
    const Outcome o = runProcess(arguments.front(), {arguments.begin() + 1, arguments.end()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quillow: cannot write " + path + ": " + reason + "\n");
    EXPECT_EQ(testing::readFile(path), previous);
    EXPECT_EQ(listing(directory), before);
  }
};

// The shell lowers its own limit and then becomes quillow through exec, so this test process keeps
// its limit. Writing past the limit also raises SIGXFSZ, which kills a process by default; the
// expected status 1 with a message therefore requires quillow to outlive the signal.
TEST_F(FailedWrite, AFileSizeLimitKeepsThePreviousFile) {
  writePrevious(dir.path());
  // One block of 512 bytes may be written: a PNG of 512 pixels is larger.
  expectPreviousFileKept(dir.path(), {"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" \"$@\"", QUILLOW_BINARY},
                         "File too large");
}

TEST_F(FailedWrite, AFullFileSystemKeepsThePreviousFile) {
  const testing::SmallFileSystem small(dir.path() / "small", 256 * 1024);
  if (!small.mounted()) GTEST_SKIP() << small.unavailable();
  // Written while there is still room; the filler takes the rest afterwards.
  writePrevious(small.path());
  // Fill what is left.
  const int filler = open((small.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  // A short write counts as progress; the loop ends when not one more byte fits.
  while (write(filler, block.data(), block.size()) > 0) {
  }
  // Read before close, which may change errno. It shows that the loop ended because the file
  // system was full and not for another reason.
  EXPECT_EQ(errno, ENOSPC);
  close(filler);
  expectPreviousFileKept(small.path(), {QUILLOW_BINARY}, "No space left on device");
}

TEST_F(RenderSymbolCommand, NoSymbolOrNoBitmapIsNotFoundAndWritesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"no_such_symbol"},
      {"zz"},
      {""},
  };
  for (auto arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // Builds the command line around the symbol: {"zz"} becomes {"zz", out} and then
    // {"render-symbol", "zz", out}. The loop variable is a copy, so the table stays as it is.
    arguments.insert(arguments.begin() + 1, out);
    arguments.insert(arguments.begin(), "render-symbol");
    const Outcome o = quillow(arguments);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quillow: notFound\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(RenderSymbolCommand, AWriteErrorIsDescribedWhole) {
  // Past the longest path the system takes, and far past any fixed buffer for the description.
  std::string deep = dir.file("missing");
  while (deep.size() < 20000) deep += "/" + std::string(200, 'd');
  for (const auto& [path, reason] : {std::pair{dir.file("missing/out.png"), "No such file or directory"},
                                     std::pair{deep + "/out.png", "File name too long"}}) {
    // Only the length, since the second path would fill the trace with 20,000 characters.
    SCOPED_TRACE(path.size());
    const Outcome o = quillow({"render-symbol", "star", path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quillow: cannot write " + path + ": " + reason + "\n");
  }
}

}  // namespace
}  // namespace quillow
