// quillow-sim playing a slow browser ("slow" and "latencyUs" in the scenario) and its request
// trace, at the wire level and through quillow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/sim/connection.h"
#include "platform/sim/registry.h"
#include "platform/sim/wire.h"
#include "support/sim_process.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Outcome;
using testing::Registry;
using testing::SimProcess;
namespace wire = ax::wire;

class SlowBrowserTest : public ::testing::Test {
 protected:
  SlowBrowserTest() {
    registry.grant();
    registry.grant(ax::registry::ownExecutable());  // for the wire-level clients
  }
  std::unique_ptr<SimProcess> start(const Json& scenario) {
    return std::make_unique<SimProcess>(
        registry, std::vector<std::string>{"--scenario", registry.writeFile("scenario.json", scenario.dump()),
                                           "--state-file", statePath(), "--trace", tracePath()});
  }
  std::string statePath() const { return registry.file("state.json"); }
  std::string tracePath() const { return registry.file("trace.jsonl"); }
  Json state() const { return testing::readState(statePath()); }
  std::vector<Json> trace() const { return testing::readTrace(tracePath()); }
  Outcome quillow(const std::vector<std::string>& arguments) const { return registry.quillow(arguments); }

  Registry registry;
};

// A client of the simulated browser through the substitute platform's connection, which waits
// `seconds` for each answer.
class Client {
 public:
  Client(const SimProcess& sim, float seconds) : connection_(sim.socketPath()) { connection_.setTimeout(seconds); }
  wire::Reply read(std::uint64_t element, const std::string& name) {
    return connection_.send({0, wire::Operation::copyAttribute, element, name, {}});
  }
  wire::Reply readAll(std::uint64_t element, std::vector<std::string> names) {
    return connection_.send({0, wire::Operation::copyMultipleAttributes, element, {}, {}, std::move(names)});
  }
  ax::Status write(std::uint64_t element, const std::string& name, ax::IdValue value) {
    return connection_.send({0, wire::Operation::setAttribute, element, name, std::move(value)}).status;
  }
  ax::Status perform(std::uint64_t element, const std::string& name) {
    return connection_.send({0, wire::Operation::performAction, element, name, {}}).status;
  }
  std::vector<std::uint64_t> windows() {
    auto reply = read(wire::kApplicationElement, "AXWindows");
    auto* ids = std::get_if<std::vector<std::uint64_t>>(&reply.value);
    return ids != nullptr ? *ids : std::vector<std::uint64_t>{};
  }

 private:
  ax::Connection connection_;
};

void expectText(const wire::Reply& reply, const std::string& text) {
  EXPECT_EQ(reply.status, ax::status::success);
  EXPECT_EQ(reply.value, ax::IdValue(text));
}

TEST_F(SlowBrowserTest, ASlowNameDelaysOnlyItsOwnAnswers) {
  const auto sim = start(Json::parse(R"({"windows":[{"uuid":"A","main":true}],"slow":{"AXRole":800,"AXPress":800}})"));
  Client client(*sim, 0.3f);
  Client other(*sim, 0.3f);

  EXPECT_EQ(client.read(wire::kApplicationElement, "AXRole").status, ax::status::cannotComplete);
  // Meanwhile the same peer and others are served at once.
  const auto windows = client.windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(other.windows(), windows);
  // The late answer is traced when it is sent, not before.
  for (const Json& line : trace()) EXPECT_NE(line.value("name", ""), "AXRole");
  ASSERT_TRUE(testing::waitUntil([&] {
    const auto lines = trace();
    return !lines.empty() && lines.back().value("name", "") == "AXRole";
  })) << "never answered";
  EXPECT_EQ(trace().back(), Json::parse(R"({"op":"read","element":1,"name":"AXRole","status":0})"));
  // It arrived while nothing was asked; the next request gets its own answer.
  expectText(client.read(windows[0], "AXIdentifier"), "SafariWindow?UUID=A");
  // A message that reads several attributes waits for the slowest of them.
  EXPECT_EQ(client.readAll(wire::kApplicationElement, {"AXWindows", "AXRole"}).status, ax::status::cannotComplete);
  const auto both = client.readAll(windows[0], {"AXIdentifier", "AXMain"});
  EXPECT_EQ(both.status, ax::status::success);
  EXPECT_EQ(both.values.size(), 2u);

  // An action takes effect at once; only its answer is late.
  const auto closeButton = std::get<ax::ElementId>(client.read(windows[0], "AXCloseButton").value).id;
  EXPECT_EQ(client.perform(closeButton, "AXPress"), ax::status::cannotComplete);
  EXPECT_EQ(state()["windows"], Json::array());
  EXPECT_EQ(other.windows(), std::vector<std::uint64_t>{});

  Client patient(*sim, 2.0f);
  expectText(patient.read(wire::kApplicationElement, "AXRole"), "AXApplication");
}

TEST_F(SlowBrowserTest, LatencyComesBeforeEveryAnswer) {
  const auto sim = start(Json::parse(R"({"windows":[{"uuid":"A","main":true}],"latencyUs":300000})"));
  Client hasty(*sim, 0.15f);
  EXPECT_EQ(hasty.read(wire::kApplicationElement, "AXRole").status, ax::status::cannotComplete);
  // The first answer arrives while the second is awaited: it is recognised and dropped.
  EXPECT_EQ(hasty.read(wire::kApplicationElement, "AXWindows").status, ax::status::cannotComplete);
  Client patient(*sim, 1.0f);
  expectText(patient.read(wire::kApplicationElement, "AXRole"), "AXApplication");
  EXPECT_EQ(patient.windows().size(), 1u);
}

TEST_F(SlowBrowserTest, TheTraceHasALinePerAnswer) {
  testing::writeFile(tracePath(), "{\"kept\":true}\n");  // the trace is appended to
  const auto sim = start(Json::parse(R"({"windows":[{"uuid":"A","main":true}]})"));
  Client client(*sim, 1.0f);
  const std::uint64_t window = client.windows().at(0);
  client.read(window, "AXNothing");
  client.write(window, "AXMain", true);
  client.write(window, "AXChildren", std::vector<std::uint64_t>{window});
  client.write(window, "AXTitle", std::string("caf\xc3\xa9 \xff"));
  client.perform(window, "AXRaise");
  client.perform(1000, "AXPress");
  client.readAll(window, {"AXMain", "AXNothing"});

  const std::string w = std::to_string(window);
  const std::vector<std::string> expected = {
      R"({"kept":true})",
      R"({"op":"read","element":1,"name":"AXWindows","status":0})",
      R"({"op":"read","element":)" + w + R"(,"name":"AXNothing","status":-25205})",
      R"({"op":"write","element":)" + w + R"(,"name":"AXMain","value":true,"status":0})",
      R"({"op":"write","element":)" + w + R"(,"name":"AXChildren","value":{"elements":[)" + w + R"(]},"status":-25205})",
      R"({"op":"write","element":)" + w + R"(,"name":"AXTitle","value":"café �","status":-25205})",
      R"({"op":"perform","element":)" + w + R"(,"name":"AXRaise","status":0})",
      R"({"op":"perform","element":1000,"name":"AXPress","status":-25202})",
      R"({"op":"read","element":)" + w + R"(,"names":["AXMain","AXNothing"],"status":0})",
  };
  const auto lines = trace();
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], Json::parse(expected[i])) << i;
}

TEST_F(SlowBrowserTest, QuillowDropsALateAnswerAndGoesOn) {
  // The refused focus answers 1.3 s late, after quillow stopped waiting for it (a refused focus
  // does not stop the load) and while it waits for the write of the address.
  const auto sim = start(Json::parse(R"({"windows":[{"uuid":"A","main":true}],"slow":{"AXFocused":1300,"AXValue":500},
                                        "refuse":["focus"],"latencyUs":2000})"));
  const Outcome outcome = quillow({"load-url", "A", "https://example.com/"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "{}\n");
  EXPECT_EQ(state()["windows"][0]["loaded"], Json::array({"https://example.com/"}));

  const auto lines = trace();
  const auto count = [&](const char* op, const char* name) {
    return std::count_if(lines.begin(), lines.end(), [&](const Json& l) { return l.value("op", "") == op && l.value("name", "") == name; });
  };
  EXPECT_EQ(count("write", "AXFocused"), 1);
  EXPECT_EQ(count("write", "AXValue"), 1);
  EXPECT_EQ(count("perform", "AXConfirm"), 1);

  // A command that only reads leaves only reads in the trace.
  const std::size_t before = lines.size();
  const Outcome windows = quillow({"windows"});
  EXPECT_EQ(windows.out, "[{\"uuid\":\"A\",\"isMain\":true}]\n");
  const auto after = trace();
  EXPECT_GT(after.size(), before);
  for (std::size_t i = before; i < after.size(); ++i) EXPECT_EQ(after[i]["op"], "read");
}

}  // namespace
}  // namespace quillow
