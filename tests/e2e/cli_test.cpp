/*
 * Runs the built executable as a child process and judges how it reads its command line by exit
 * status and exact output. Malformed lines must all end alike, with status 64, nothing on standard
 * output and one fixed line on standard error. The spellings of help and version must succeed with
 * the same text as the plain word.
 */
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
  // An empty list and a single empty word are separate cases: no argument at all, and a first
  // argument of length zero.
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
      // help and version take no arguments, and their other words count only as the first.
      {"windows", "--help"},
      {"windows", "-h"},
      {"help", "extra"},
      {"help", "--size", "0"},
      {"version", "--version"},
      {"--help", "windows"},
      {"-h", "-h"},
      {"--Help"},
      {"-help"},
      {"-H"},
      {"-v"},
      {"-V"},
      {"Version"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Outcome outcome = quillow(arguments);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "quillow: usage\n");
  }
}

TEST(CommandLine, HelpAndVersionPrintTheirResultWhateverTheSurroundings) {
  // This run's output becomes the expected text for each spelling below, so only the search for
  // the windows entry checks what help says.
  const std::string help = quillow({"help"}).out;
  EXPECT_NE(help.find("\"command\":\"windows\""), std::string::npos) << help;
  // With QUILLOW_VERSION "1.2" this is {"version":"1.2"} and a newline.
  const std::string version = std::string(R"({"version":")") + QUILLOW_VERSION + "\"}\n";
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"help"}, help},
      {{"--help"}, help},
      {{"-h"}, help},
      {{"-h", "--bundle-id", "org.example.none"}, help},
      {{"version"}, version},
      {{"--version"}, version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // Without a registry to look at: neither needs one.
    const Outcome outcome = runProcess(QUILLOW_BINARY, c.arguments, std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", "/nonexistent"}});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
}  // namespace quillow
