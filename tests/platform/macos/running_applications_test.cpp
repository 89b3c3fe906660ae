#include "platform/macos/running_applications.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillow::ax {
namespace {

std::vector<std::int32_t> processIdentifiersOf(
    const std::vector<RunningApplication>& applications) {
  std::vector<std::int32_t> identifiers;
  for (const RunningApplication& application : applications) {
    identifiers.push_back(application.processIdentifier);
  }
  return identifiers;
}

// Instances as AppKit reports them: these process identifiers, none terminated.
std::vector<ReportedApplication> live(const std::vector<std::int32_t>& processIdentifiers) {
  std::vector<ReportedApplication> reported;
  for (const std::int32_t processIdentifier : processIdentifiers) {
    reported.push_back({processIdentifier, false});
  }
  return reported;
}

TEST(RunningApplications, ThoseWithoutAProcessAreLeftOutAndTheOrderKept) {
  struct Case {
    std::vector<std::int32_t> reported;
    std::vector<std::int32_t> kept;
  };
  const Case cases[] = {
      {{412, 97}, {412, 97}},        {{-1, 412}, {412}},  // the first without a process: the next
                                                          // one is taken
      {{412, 0, 97, -1}, {412, 97}}, {{-1}, {}},         {{0}, {}}, {{}, {}}, {{-7, 412}, {412}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processIdentifiersOf(liveApplications(live(c.reported))), c.kept)
        << ::testing::PrintToString(c.reported);
  }
}

TEST(RunningApplications, TerminatedOnesAreLeftOutAndTheOrderKept) {
  // Each instance as {process identifier, terminated}.
  struct Case {
    std::vector<ReportedApplication> reported;
    std::vector<std::int32_t> kept;
  };
  const Case cases[] = {
      {{{412, true}, {97, false}}, {97}},  // the first has just quit: the next one is taken
      {{{412, false}, {97, true}}, {412}},
      {{{412, true}}, {}},  // only one that has quit: notRunning, not a wait for no answer
      {{{412, true}, {-1, false}, {97, true}}, {}},
      {{{-1, true}, {412, false}, {0, true}, {97, false}}, {412, 97}},
  };
  for (const Case& c : cases) {
    std::string reported;
    for (const ReportedApplication& application : c.reported) {
      reported += std::to_string(application.processIdentifier) + (application.terminated ? " terminated; " : "; ");
    }
    EXPECT_EQ(processIdentifiersOf(liveApplications(c.reported)), c.kept) << reported;
  }
}

}  // namespace
}  // namespace quillow::ax
