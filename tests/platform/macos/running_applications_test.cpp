#include "platform/macos/running_applications.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    EXPECT_EQ(processIdentifiersOf(applicationsWithProcesses(c.reported)), c.kept)
        << ::testing::PrintToString(c.reported);
  }
}

}  // namespace
}  // namespace quillow::ax
