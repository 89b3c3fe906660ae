/*
 * Drives renderSymbol with a fake drawing and a real output file in a temporary directory. The
 * fakes for drawing, bitmap, canvas and image share one Recorder, which both collects their calls
 * in order and decides which step fails. The tests compare that log, the bytes left in the file
 * and the errors thrown. A test that renders more than once resets the Recorder between runs, or
 * the log would carry over.
 */
#include "render/render_symbol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "base/failure.h"
#include "support/temp_dir.h"

namespace quillow::render {
namespace {

using testing::readFile;
using testing::TempDir;

// Streams print doubles in their shortest default form, so Color{1, 0, 0.5, 1} becomes
// "1,0,0.5,1", the form the expected calls use.
std::string describe(const Color& c) {
  std::ostringstream text;
  text << c.red << ',' << c.green << ',' << c.blue << ',' << c.alpha;
  return text.str();
}

// A drawing that writes down every call it gets, and can be told to fail at each step.
struct Recorder {
  // The failure test fills this struct by position, so the order of the first five fields matters;
  // imageSize then keeps its default.
  std::vector<std::string> calls;
  bool knowsSymbol = true;
  bool makesBitmap = true;
  bool encodes = true;
  bool draws = true;
  Size imageSize{40, 36};
};

class FakeImage final : public SymbolImage {
 public:
  // Keeps a reference, not a copy, so that calls made on the image land in the test's own log.
  explicit FakeImage(Recorder& r) : r_(r) {}
  Size size() const override {
    r_.calls.push_back("size");
    return r_.imageSize;
  }

 private:
  Recorder& r_;
};

class FakeCanvas final : public Canvas {
 public:
  explicit FakeCanvas(Recorder& r) : r_(r) {}
  // The end of the canvas is logged as a call of its own, which lets a test see that drawing was
  // finished before the bitmap was encoded.
  ~FakeCanvas() override { r_.calls.push_back("restore"); }
  void fill(const Color& color) override { r_.calls.push_back("fill " + describe(color)); }
  void draw(const SymbolImage&, const Rect& rect) override {
    std::ostringstream text;
    text << "draw " << rect.x << ',' << rect.y << ' ' << rect.width << 'x' << rect.height;
    r_.calls.push_back(text.str());
  }

 private:
  Recorder& r_;
};

class FakeBitmap final : public Bitmap {
 public:
  explicit FakeBitmap(Recorder& r) : r_(r) {}
  std::unique_ptr<Canvas> beginDrawing() override {
    // Logged before the failure check, so a refused canvas still counts as a call: symbol, bitmap
    // and save make three.
    r_.calls.push_back("save");
    if (!r_.draws) return nullptr;
    return std::make_unique<FakeCanvas>(r_);
  }
  std::optional<std::vector<std::uint8_t>> encodePng() override {
    r_.calls.push_back("encode");
    if (!r_.encodes) return std::nullopt;
    // Not a real PNG, just three bytes that the tests can recognise in the output file.
    return std::vector<std::uint8_t>{'P', 'N', 'G'};
  }

 private:
  Recorder& r_;
};

class FakeDrawing final : public SymbolDrawing {
 public:
  explicit FakeDrawing(Recorder& r) : r_(r) {}
  std::unique_ptr<SymbolImage> symbolImage(std::string_view name, double pointSize,
                                           const Color& color) override {
    std::ostringstream text;
    text << "symbol " << name << ' ' << pointSize << ' ' << describe(color);
    r_.calls.push_back(text.str());
    // The request is logged whether or not the symbol is known, so an unknown symbol leaves
    // exactly one call.
    return r_.knowsSymbol ? std::make_unique<FakeImage>(r_) : nullptr;
  }
  std::unique_ptr<Bitmap> createBitmap(std::int64_t side) override {
    r_.calls.push_back("bitmap " + std::to_string(side));
    return r_.makesBitmap ? std::make_unique<FakeBitmap>(r_) : nullptr;
  }

 private:
  Recorder& r_;
};

class RenderSymbol : public ::testing::Test {
 protected:
  // Only the background varies between tests; the side of 64 and the default 40 by 36 image give
  // the numbers of the placement example.
  RenderRequest request(std::optional<Color> background) const {
    return {"star", dir.file("out.png"), 64, Color{1, 0, 0.5, 1}, background};
  }

  TempDir dir;
  Recorder recorder;
  // Refers to the recorder above. Tests reset that recorder by assigning to it, which keeps the
  // object in place and this reference valid.
  FakeDrawing drawing{recorder};
};

TEST_F(RenderSymbol, StepsInOrder) {
  const struct {
    const char* what;
    std::optional<Color> background;
    std::vector<std::string> calls;
  } cases[] = {
      // The background fills the whole bitmap, and the symbol is drawn inside a padded box.
      {"with a background",
       Color{0, 0, 1, 1},
       {"symbol star 64 1,0,0.5,1", "bitmap 64", "save", "fill 0,0,1,1", "size", "draw 14.4,16.16 35.2x31.68", "restore",
        "encode"}},
      // Without one, nothing is filled and the symbol takes the whole side.
      {"without a background",
       std::nullopt,
       {"symbol star 64 1,0,0.5,1", "bitmap 64", "save", "size", "draw 0,3.2 64x57.6", "restore", "encode"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder = Recorder{};
    renderSymbol(drawing, request(c.background));
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(readFile(dir.file("out.png")), "PNG");
  }
}

// Each row breaks one step, and callsMade shows how far the run got. With a background the full
// sequence is symbol, bitmap, save, fill, size, draw, restore, encode, so a failing encode leaves
// 8 calls.
TEST_F(RenderSymbol, FailuresStopBeforeTheFileIsTouched) {
  const struct {
    const char* what;
    bool knowsSymbol, makesBitmap, encodes, draws;
    Failure failure;
    std::size_t callsMade;
  } cases[] = {
      {"unknown symbol", false, true, true, true, Failure::notFound, 1},
      {"no bitmap", true, false, true, true, Failure::notFound, 2},
      {"bitmap cannot be drawn into", true, true, true, false, Failure::failed, 3},
      {"no PNG bytes", true, true, false, true, Failure::failed, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder = Recorder{{}, c.knowsSymbol, c.makesBitmap, c.encodes, c.draws};
    // Written again for each row, so that one row's damage to the file cannot affect the next.
    testing::writeFile(dir.file("out.png"), "old content");
    try {
      renderSymbol(drawing, request(Color{0, 0, 1, 1}));
      // Does not end the test, so the checks on the calls and the file below still run.
      ADD_FAILURE() << "no failure";
    } catch (const FailureError& error) {
      EXPECT_EQ(error.failure(), c.failure);
    }
    EXPECT_EQ(recorder.calls.size(), c.callsMade);
    EXPECT_EQ(readFile(dir.file("out.png")), "old content");
  }
}

TEST_F(RenderSymbol, ReplacesAnExistingFileWhole) {
  // Far longer than the new content: overwriting in place without truncating would leave a tail of
  // x after "PNG".
  testing::writeFile(dir.file("out.png"), std::string(100000, 'x'));
  renderSymbol(drawing, request(std::nullopt));
  EXPECT_EQ(readFile(dir.file("out.png")), "PNG");
}

// Covers a missing parent directory, a directory in the file's place and a path with a NUL inside.
// The NUL is appended as a one-character std::string because a plain C string would end at it.
TEST_F(RenderSymbol, WriteErrorsNameThePathAndTheReason) {
  std::filesystem::create_directory(dir.path() / "a-directory");
  const struct {
    std::string path;
    int error;
    std::string named;  // how the message names the path
  } cases[] = {
      {dir.file("missing/out.png"), ENOENT, dir.file("missing/out.png")},
      {dir.file("a-directory"), EISDIR, dir.file("a-directory")},
      // Cut at the NUL, the path would name another file.
      {dir.file("out.png") + std::string(1, '\0') + "x", EINVAL, "NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    RenderRequest r = request(std::nullopt);
    r.path = c.path;
    try {
      renderSymbol(drawing, r);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error);
      const std::string what = error.what();
      EXPECT_NE(what.find(c.named), std::string::npos) << what;
      EXPECT_NE(what.find(std::strerror(c.error)), std::string::npos) << what;
    }
  }
  // No row asks for this path, but the last one would create it if its path were cut at the NUL.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.png"));
}

}  // namespace
}  // namespace quillow::render
