#include <gtest/gtest.h>

#include <filesystem>

#include "support/png_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillow {
namespace {

using testing::Outcome;
using testing::runProcess;

Outcome quillow(const std::vector<std::string>& arguments) {
  return runProcess(QUILLOW_BINARY, arguments);
}

class RenderSymbolCommand : public ::testing::Test {
 protected:
  testing::TempDir dir;
  const std::string out = dir.file("out.png");
};

TEST_F(RenderSymbolCommand, WritesThePngAndPrintsAnEmptyObject) {
  // No browser runs here, and the bundle identifier names none: render-symbol never asks.
  const Outcome o = quillow({"render-symbol", "--bundle-id", "no.such.browser", "star", out,
                             "--background", "1e90ff", "--color", "ffffff", "--size", "48"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "{}\n");
  EXPECT_EQ(o.err, "");
  const auto png = testing::readPng(out);
  EXPECT_EQ(png.width, 48u);
  EXPECT_EQ(png.height, 48u);
  EXPECT_EQ(png.colorType, 6);
  const std::uint8_t corner[4] = {0x1e, 0x90, 0xff, 0xff};
  EXPECT_TRUE(std::equal(corner, corner + 4, png.pixel(0, 0)));
  const std::uint8_t white[4] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_TRUE(std::equal(white, white + 4, png.pixel(24, 24)));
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
  testing::writeFile(out, std::string(1 << 20, 'x'));
  const Outcome o = quillow({"render-symbol", "star", out});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto png = testing::readPng(out);
  EXPECT_EQ(png.width, 64u);
  EXPECT_LT(std::filesystem::file_size(out), 1u << 20);
}

TEST_F(RenderSymbolCommand, NoSymbolOrNoBitmapIsNotFoundAndWritesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"no_such_symbol"},
      {"zz"},
      {""},
      {"star", "--size", "16385"},  // the bitmap would need more than 1 GiB
      {"star", "--size", "9223372036854775807"},
  };
  for (auto arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    arguments.insert(arguments.begin() + 1, out);
    arguments.insert(arguments.begin(), "render-symbol");
    const Outcome o = quillow(arguments);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quillow: notFound\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(RenderSymbolCommand, AWriteErrorIsDescribed) {
  const std::string path = dir.file("missing/out.png");
  const Outcome o = quillow({"render-symbol", "star", path});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "quillow: cannot write " + path + ": No such file or directory\n");
}

}  // namespace
}  // namespace quillow
