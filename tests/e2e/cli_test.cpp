#include <gtest/gtest.h>

#include "support/process.h"

namespace quillow {
namespace {

using testing::Outcome;
using testing::runProcess;

Outcome quillow(const std::vector<std::string>& arguments) {
  return runProcess(QUILLOW_BINARY, arguments);
}

TEST(CommandLine, MalformedCommandLinesAreUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--timeout", "500", "windows"},
      {"no-such-command"},
      {""},
      {"Windows"},
      {"windows", "extra"},
      {"raise"},
      {"raise", "a", "b"},
      {"load-url", "only-one"},
      {"windows", "--size", "0"},
      {"windows", "--color"},
      {"render-symbol", "star"},
      {"doctor", "extra"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Outcome outcome = quillow(arguments);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "quillow: usage\n");
  }
}

}  // namespace
}  // namespace quillow
