#include <gtest/gtest.h>

#include <filesystem>

#include "render/symbol_drawing.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillow {
namespace {

using testing::Outcome;
using testing::runProcess;

TEST(RenderModule, AMissingModuleIsDescribedAndOnlyRenderSymbolNeedsIt) {
  // A copy of quillow away from its module, and not installed either.
  testing::TempDir dir;
  const std::string copy = dir.file("quillow");
  const std::string out = dir.file("out.png");
  std::filesystem::copy_file(QUILLOW_BINARY, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const Outcome o = runProcess(copy, {"render-symbol", "star", out});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("quillow: cannot find the renderer module quillow-render.so in " +
                            dir.path().string(),
                        0),
            0u)
      << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(runProcess(copy, {"windows", "extra"}).err, "quillow: usage\n");
}

TEST(RenderModule, BitmapsOverTheDocumentedLimitAreNotFound) {
  // The limit is stated where callers look for it.
  const std::string largest = std::to_string(render::kMaxBitmapSide);
  for (const char* document : {"man/quillow.1.in", "output.md"}) {
    EXPECT_NE(testing::readFile(std::string(QUILLOW_DOCS_DIR "/") + document).find(largest), std::string::npos)
        << document << " does not give the largest size, " << largest;
  }
  // The icon-font drawing refuses a bitmap whose pixels would need more than 1 GiB, at once.
  testing::TempDir dir;
  const std::string out = dir.file("out.png");
  for (const std::string& size : {std::to_string(render::kMaxBitmapSide + 1), std::string("9223372036854775807")}) {
    SCOPED_TRACE(size);
    const Outcome o = runProcess(QUILLOW_BINARY, {"render-symbol", "star", out, "--size", size});
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quillow: notFound\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace quillow
