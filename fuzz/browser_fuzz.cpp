// The simulated browser's answers to arbitrary requests, as a granted peer could send them:
// never a crash, and a read of several attributes is answered with one value per name within
// its budget, or refused whole; what it answers, quillow's decoder takes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"

#include "platform/sim/wire.h"
#include "sim/scenario.h"
#include "sim/simulated_browser.h"

using namespace quillow;
namespace wire = ax::wire;

namespace {

// One browser for every input: every action and write it acts on is refused, so no read or
// action changes it.
// Its window's tab bar (element 12) holds a list of elements larger than a read of several
// attributes may answer with seven copies of it.
sim::SimulatedBrowser& browser() {
  static sim::SimulatedBrowser* const shared = [] {
    auto parsed = sim::parseScenario(R"({
      "windows": [{"uuid": "A", "main": true, "tabs": 20000, "address": "https://example.com/"}],
      "refuse": ["raise", "setMain", "focus", "setValue", "confirm", "pressNewTab", "pressNewWindow", "pressClose"]
    })");
    if (!std::holds_alternative<sim::Scenario>(parsed)) std::abort();
    return new sim::SimulatedBrowser(std::get<sim::Scenario>(parsed), "");
  }();
  return *shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto request = wire::decodeRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  // Writes could still change attributes that hold text, and the browser is shared: reads and
  // actions only.
  if (!request || request->operation == wire::Operation::setAttribute) return 0;
  const sim::SimulatedBrowser::Answer answer = browser().handle(*request);
  const std::string bytes = wire::encodeReply(answer.reply);
  if (request->operation != wire::Operation::copyMultipleAttributes) {
    check(answer.reply.values.empty(), "only a read of several attributes answers several values");
    return 0;
  }
  if (answer.reply.status != ax::status::success) {
    check(answer.reply.values.empty(), "a refused read answers no values");
    return 0;
  }
  check(answer.reply.values.size() == request->names.size(), "one answer per name");
  check(bytes.size() - 4 <= wire::kMaxMultipleAnswer, "an answer within its budget");
  check(wire::decodeReply(std::string_view(bytes).substr(4)).has_value(), "quillow's decoder takes the answer");
  return 0;
}
