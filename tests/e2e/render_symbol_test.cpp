#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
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
  const Outcome o = quillow({"render-symbol", "--bundle-id", "no.such.browser", QUILLOW_FILLED_SYMBOL, out,
                             "--background", "1e90ff", "--color", "ffffff", "--size", "48"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "{}\n");
  EXPECT_EQ(o.err, "");
  const auto png = testing::readPng(out);
  EXPECT_EQ(png.width, 48u);
  EXPECT_EQ(png.height, 48u);
  EXPECT_EQ(png.colorType, 6);
  // Within a few units: a platform may colour-match sRGB into the bitmap's device RGB.
  const auto near = [](const std::uint8_t* pixel, std::array<int, 4> expected) {
    for (int i = 0; i < 4; ++i) {
      if (std::abs(pixel[i] - expected[static_cast<std::size_t>(i)]) > 3) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(png.pixel(0, 0), {0x1e, 0x90, 0xff, 0xff}));
  EXPECT_TRUE(near(png.pixel(24, 24), {0xff, 0xff, 0xff, 0xff}));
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
