/*
 * Exercises the object from systemPlatform and the elements it creates, as far as they answer
 * without permission. Elements are compared by process, and malformed input, missing references
 * and impossible process identifiers must each come back as a definite status. Lookups by bundle
 * identifier must succeed with an empty list when nothing matches.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ax/system_platform.h"
#include "platform/macos/ax_element.h"

// Only what needs no accessibility permission: a test runner is rarely trusted.
namespace quillow::ax {
namespace {

TEST(MacPlatform, ApplicationElementsAreTheSameExactlyForTheSameProcess) {
  const auto platform = systemPlatform();
  // Each call creates its own element, so the equality below has to come from the process it
  // stands for and not from a shared object.
  const Element self = platform->createApplication(getpid());
  EXPECT_EQ(self, platform->createApplication(getpid()));
  EXPECT_NE(self, platform->createApplication(getppid()));
}

TEST(MacPlatform, TextThatIsNotUtf8IsRefusedBeforeReachingThePlatform) {
  const auto platform = systemPlatform();
  const Element self = platform->createApplication(getpid());
  const std::string invalid = "\xff";
  Value value;
  EXPECT_EQ(self.copyAttributeValue(invalid, value), status::illegalArgument);
  EXPECT_EQ(self.performAction(invalid), status::illegalArgument);
  EXPECT_EQ(self.setAttributeValue("AXValue", Value(invalid)), status::illegalArgument);
  EXPECT_EQ(self.setAttributeValue(invalid, Value(true)), status::illegalArgument);
  // The text here is valid; it is the kind of value that cannot be written.
  EXPECT_EQ(self.setAttributeValue("AXValue", Value(OtherValue{"7"})), status::illegalArgument);
  // One bad name among good ones refuses the whole read, rather than giving an error in its place.
  const std::string_view names[] = {"AXRole", invalid};
  std::vector<AttributeValue> values;
  EXPECT_EQ(self.copyMultipleAttributeValues(names, values), status::illegalArgument);
  std::vector<RunningApplication> running;
  // A lookup treats the same bytes differently: no application can have such an identifier, so the
  // answer is success with nothing found.
  EXPECT_EQ(platform->runningApplications(invalid, running), status::success);
  EXPECT_TRUE(running.empty());
}

TEST(MacPlatform, UnknownBundleIdentifierHasNoRunningApplications) {
  for (const std::string_view bundleId : {"org.example.quillow.no-such-app", ""}) {
    // Starts with an entry, so the test fails if a lookup that finds nothing leaves the caller's
    // list as it was.
    std::vector<RunningApplication> running{{7, "stale"}};
    EXPECT_EQ(systemPlatform()->runningApplications(bundleId, running), status::success);
    EXPECT_TRUE(running.empty());
  }
}

TEST(MacPlatform, ElementWithoutReferenceAnswersInvalidElement) {
  const Element none = axElement(CfRef<AXUIElementRef>());
  Value value;
  EXPECT_EQ(none.copyAttributeValue("AXChildren", value), status::invalidElement);
  const std::string_view names[] = {"AXChildren", "AXRole"};
  std::vector<AttributeValue> values;
  EXPECT_EQ(none.copyMultipleAttributeValues(names, values), status::invalidElement);
  EXPECT_EQ(none.setAttributeValue("AXMain", Value(true)), status::invalidElement);
  EXPECT_EQ(none.performAction("AXPress"), status::invalidElement);
  EXPECT_EQ(none.setMessagingTimeout(1.0f), status::invalidElement);
  EXPECT_EQ(none, none);
  // Two elements without a reference are not equal, so comparing with a newly made one does not
  // tell whether an element is empty.
  EXPECT_NE(none, axElement(CfRef<AXUIElementRef>()));
}

TEST(MacPlatform, ProcessIdentifierThatNamesNoProcessGivesAnElementThatAnswersNothing) {
  const auto platform = systemPlatform();
  for (const std::int32_t none : {-1, 0}) {
    // Creation returns an element and no status, so a bad process identifier first shows when the
    // element is used.
    const Element application = platform->createApplication(none);
    Value value;
    EXPECT_EQ(application.copyAttributeValue("AXWindows", value), status::invalidElement);
    EXPECT_EQ(application.performAction("AXRaise"), status::invalidElement);
  }
}

}  // namespace
}  // namespace quillow::ax
