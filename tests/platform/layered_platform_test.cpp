#include "platform/layered_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory/memory_tree.h"

namespace quillow::ax {
namespace {

using Log = std::vector<std::string>;

// A MemoryPlatform that writes down, as "layer:operation", each call that reaches it.
class LoggedLayer final : public Platform {
 public:
  LoggedLayer(std::string name, MemoryPlatform& memory, Log& log) : name_(std::move(name)), memory_(memory), log_(log) {}

  bool isProcessTrusted() override {
    log_.push_back(name_ + ":trusted");
    return memory_.isProcessTrusted();
  }
  Status runningApplications(std::string_view bundleId, std::vector<RunningApplication>& running) override {
    log_.push_back(name_ + ":running");
    return memory_.runningApplications(bundleId, running);
  }
  Element createApplication(std::int32_t processIdentifier) override {
    log_.push_back(name_ + ":create");
    return memory_.createApplication(processIdentifier);
  }
  void setMessagingTimeout(float seconds) override {
    log_.push_back(name_ + ":timeout");
    memory_.setMessagingTimeout(seconds);
  }
  std::string trustHint() const override { return name_ + " hint."; }
  // The identifiers in `claimed` only.
  bool claims(std::string_view bundleId) const override {
    return std::find(claimed.begin(), claimed.end(), bundleId) != claimed.end();
  }
  std::vector<std::string> claimed;
  // None from a layer named "silent".
  std::string runningHint(std::string_view bundleId) const override {
    return name_ == "silent" ? "" : name_ + " runs " + std::string(bundleId) + ".";
  }

 private:
  std::string name_;
  MemoryPlatform& memory_;
  Log& log_;
};

// Two in-memory layers, "first" and "second", as one platform.
class LayeredPlatformTest : public ::testing::Test {
 protected:
  LayeredPlatform& layered() {
    if (!layered_) {
      std::vector<std::unique_ptr<Platform>> layers;
      layers.push_back(std::make_unique<LoggedLayer>("first", first, log));
      layers.push_back(std::make_unique<LoggedLayer>("second", second, log));
      layered_ = std::make_unique<LayeredPlatform>(std::move(layers));
    }
    return *layered_;
  }
  // The processes the layered platform lists for `bundleId`; a lookup that goes unanswered
  // fails the test.
  std::vector<std::int32_t> pids(std::string_view bundleId) {
    std::vector<RunningApplication> running;
    EXPECT_EQ(layered().runningApplications(bundleId, running), status::success);
    std::vector<std::int32_t> result;
    for (const RunningApplication& instance : running) result.push_back(instance.processIdentifier);
    return result;
  }

  MemoryPlatform first;
  MemoryPlatform second;
  std::shared_ptr<MemoryTree> firstTree = MemoryTree::create();
  std::shared_ptr<MemoryTree> secondTree = MemoryTree::create();
  Log log;

 private:
  std::unique_ptr<LayeredPlatform> layered_;
};

TEST_F(LayeredPlatformTest, TrustedWhenAnyLayerIsAskingInOrderUpToTheFirstYes) {
  struct Case {
    bool first;
    bool second;
    bool trusted;
    Log asked;
  };
  const Case cases[] = {
      {true, true, true, {"first:trusted"}},
      {true, false, true, {"first:trusted"}},
      {false, true, true, {"first:trusted", "second:trusted"}},
      {false, false, false, {"first:trusted", "second:trusted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
    first.trusted = c.first;
    second.trusted = c.second;
    log.clear();
    EXPECT_EQ(layered().isProcessTrusted(), c.trusted);
    EXPECT_EQ(log, c.asked);
  }
}

TEST_F(LayeredPlatformTest, TheRunningInstancesAreTheFirstListingLayers) {
  first.launch("org.example.first", 1, firstTree);
  second.launch("org.example.both", 20, secondTree);
  second.launch("org.example.both", 21, secondTree);
  first.launch("org.example.both", 11, firstTree);
  first.launch("org.example.both", 10, firstTree);
  second.launch("org.example.second", 2, secondTree);

  EXPECT_EQ(pids("org.example.both"), (std::vector<std::int32_t>{11, 10}));
  EXPECT_EQ(pids("org.example.first"), std::vector<std::int32_t>{1});
  log.clear();
  EXPECT_EQ(pids("org.example.second"), std::vector<std::int32_t>{2});
  EXPECT_EQ(log, (Log{"first:running", "second:running"}));
  EXPECT_TRUE(pids("org.example.none").empty());
}

TEST_F(LayeredPlatformTest, ALayerThatDoesNotAnswerBeforeOneListsTheInstanceLeavesTheLookupUnanswered) {
  first.launch("org.example.first", 1, firstTree);
  second.launch("org.example.second", 2, secondTree);
  second.lookupStatus = status::cannotComplete;
  std::vector<RunningApplication> running;
  // The first layer lists it: the second is never asked.
  EXPECT_EQ(layered().runningApplications("org.example.first", running), status::success);
  EXPECT_EQ(running.size(), 1u);
  // Not in the first: the second, which may hold it, did not answer.
  EXPECT_EQ(layered().runningApplications("org.example.second", running), status::cannotComplete);
  EXPECT_TRUE(running.empty());
  first.lookupStatus = status::cannotComplete;
  second.lookupStatus = status::success;
  EXPECT_EQ(layered().runningApplications("org.example.second", running), status::cannotComplete);
}

TEST_F(LayeredPlatformTest, AnApplicationComesFromTheLayerThatListedItElseFromTheFirst) {
  // Process 7 is known to both layers, under different bundle identifiers.
  first.launch("org.example.other", 7, firstTree);
  second.launch("com.apple.Safari", 7, secondTree);

  EXPECT_EQ(firstTree->nodeOf(layered().createApplication(7)), firstTree->root());  // not listed yet
  ASSERT_EQ(pids("com.apple.Safari"), std::vector<std::int32_t>{7});
  log.clear();
  const Element listed = layered().createApplication(7);
  EXPECT_EQ(secondTree->nodeOf(listed), secondTree->root());
  EXPECT_EQ(log, Log{"second:create"});

  // A process no layer knows: the first layer's element for it, which answers nothing.
  Value value;
  EXPECT_EQ(layered().createApplication(99).copyAttributeValue("AXRole", value), status::invalidElement);
  EXPECT_EQ(log.back(), "first:create");
}

TEST_F(LayeredPlatformTest, TheMessagingTimeoutReachesEveryLayer) {
  layered().setMessagingTimeout(1.5f);
  EXPECT_EQ(first.messagingTimeout, 1.5f);
  EXPECT_EQ(second.messagingTimeout, 1.5f);
  EXPECT_EQ(log, (Log{"first:timeout", "second:timeout"}));
}

// The hints come from every layer, in order; a layer that cannot reach such an application gives
// none, and adds nothing.
TEST_F(LayeredPlatformTest, HintsComeFromTheLayersInOrder) {
  EXPECT_EQ(layered().trustHint(), "first hint. second hint.");
  EXPECT_EQ(layered().runningHint("org.example.x"), "first runs org.example.x. second runs org.example.x.");
  MemoryPlatform silent;
  std::vector<std::unique_ptr<Platform>> layers;
  layers.push_back(std::make_unique<LoggedLayer>("silent", silent, log));
  layers.push_back(std::make_unique<LoggedLayer>("second", second, log));
  layers.push_back(std::make_unique<LoggedLayer>("silent", silent, log));
  EXPECT_EQ(LayeredPlatform(std::move(layers)).runningHint("org.example.x"), "second runs org.example.x.");
}

// A layer that claims an identifier (a browser it knows, one registered with it) decides trust and
// gives the hints for it; for an identifier that no layer claims, every layer does.
TEST_F(LayeredPlatformTest, TheLayersThatClaimAnIdentifierDecideItsTrustAndHints) {
  MemoryPlatform claiming;
  std::vector<std::unique_ptr<Platform>> layers;
  layers.push_back(std::make_unique<LoggedLayer>("first", first, log));
  auto claimant = std::make_unique<LoggedLayer>("claimant", claiming, log);
  claimant->claimed = {"org.example.known"};
  layers.push_back(std::move(claimant));
  LayeredPlatform platform(std::move(layers));
  first.trusted = true;
  claiming.trusted = false;

  EXPECT_TRUE(platform.claims("org.example.known"));
  EXPECT_FALSE(platform.claims("org.example.other"));
  const auto problem = platform.trustFor("org.example.known");
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->problem, "notTrusted");
  EXPECT_EQ(problem->hint, "claimant hint.");
  EXPECT_EQ(platform.runningHint("org.example.known"), "claimant runs org.example.known.");
  // Unclaimed: trusted through the first layer; both layers' running hints.
  EXPECT_FALSE(platform.trustFor("org.example.other"));
  EXPECT_EQ(platform.runningHint("org.example.other"), "first runs org.example.other. claimant runs org.example.other.");

  first.trusted = false;
  const auto neither = platform.trustFor("org.example.other");
  ASSERT_TRUE(neither);
  EXPECT_EQ(neither->hint, "first hint. claimant hint.");
}

}  // namespace
}  // namespace quillow::ax
