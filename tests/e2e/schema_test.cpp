// The published JSON Schemas against quillow's real output: every command's result, from the
// simulated browser, must conform to its schema, and the schemas must be strict enough to
// reject what quillow never prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "commands/table.h"
#include "support/json_schema.h"
#include "support/sim_process.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Outcome;
using testing::Registry;
using testing::SimProcess;
using testing::loadSchema;
using testing::schemaViolations;

Json schemaFor(const std::string& command) {
  // For example, new-tab is checked against new-tab.schema.json.
  return loadSchema(std::string(QUILLOW_SCHEMA_DIR) + "/" + command + ".schema.json");
}

// Every command quillow has, from its command table.
std::set<std::string> everyCommand() {
  std::set<std::string> names;
  for (const std::string_view name : commandNames()) names.emplace(name);
  return names;
}

class SchemaTest : public ::testing::Test {
 protected:
  // Granted before each test's body: without it, doctor exits with 3, as the last step of the
  // failing-doctor test shows.
  SchemaTest() { registry.grant(); }

  // Runs quillow, expects success and checks the result against the command's schema.
  Json conforming(const std::vector<std::string>& arguments) {
    // The command's name must come first in the arguments, because it also selects the schema.
    const Outcome outcome = registry.quillow(arguments);
    EXPECT_EQ(outcome.status, 0) << arguments[0] << ": " << outcome.err;
    // With exceptions off, output that is not JSON gives a discarded value, and the failure can
    // then show what was printed.
    const Json result = Json::parse(outcome.out, nullptr, false);
    EXPECT_FALSE(result.is_discarded()) << arguments[0] << " printed " << outcome.out;
    // Compared with an empty list rather than tested for emptiness, so that a failure prints the
    // violations themselves.
    EXPECT_EQ(schemaViolations(schemaFor(arguments[0]), result), std::vector<std::string>{})
        << arguments[0] << " printed " << outcome.out;
    // Reached even when an expectation above failed, so the set tells which commands were run
    // through the check, not which passed.
    checked.insert(arguments[0]);
    return result;
  }

  Registry registry;
  std::set<std::string> checked;  // the commands whose output was checked
};

TEST_F(SchemaTest, EveryCommandsOutputConformsToItsSchema) {
  // Profile names that need escaping or are not ASCII, and a window without a UUID.
  const auto sim = std::make_unique<SimProcess>(
      registry, std::vector<std::string>{"--scenario", registry.writeFile("scenario.json", Json{
          {"windows", {{{"uuid", "A1"}, {"main", true}, {"tabs", 3}, {"address", "https://example.com/"}},
                       {{"uuid", "B2"}},
                       {{"identifier", "Document"}}}},
          {"profiles", {"NewCaf%C3%A9Window?isDefaultProfile=true", "New%22Q%5C%22Window?isDefaultProfile=false",
                        "NewWindow?isDefaultProfile=false"}}}.dump())});

  // The scenario has three windows; the one without a UUID is left out of the list.
  EXPECT_EQ(conforming({"windows"}).size(), 2u);
  const Json entries = conforming({"new-window-menu-items"});
  // An ASSERT, because the lines below index into the list, and a constant JSON array must not be
  // read past its end.
  ASSERT_EQ(entries.size(), 3u);
  // %22 is a quotation mark and %5C a backslash, so %22Q%5C%22 between New and Window decodes to
  // four characters: quote, Q, backslash, quote. Printed as JSON, three of them need escaping.
  EXPECT_EQ(entries[1]["profileName"], "\"Q\\\"");
  // Nothing stands between New and Window, so the name is an empty string; it is not left out.
  EXPECT_EQ(entries[2]["profileName"], "");

  // The new window is the main one, so the new tab opens there.
  const std::string uuid = conforming({"new-window", entries[0]["identifier"]})["uuid"];
  // Uses the UUID that new-window has just printed, so the order of these two matters.
  conforming({"new-tab", uuid});
  conforming({"raise", "A1"});
  conforming({"load-url", "A1", "https://example.com/ä"});
  // A1 has an address and several tabs and must stay open. B2 was given neither, so it counts as
  // blank and is closed.
  EXPECT_EQ(conforming({"close-window-if-blank", "A1"})["closed"], false);
  EXPECT_EQ(conforming({"close-window-if-blank", "B2"})["closed"], true);
  conforming({"render-symbol", "star", registry.file("star.png"), "--size", "16"});
  // A fixed number: adding a doctor check means changing it here. The count of commands below
  // follows the command table by itself.
  EXPECT_EQ(conforming({"doctor"})["checks"].size(), 9u);
  EXPECT_EQ(conforming({"help"})["commands"].size(), commandTable().size());
  conforming({"version"});

  // The empty lists, from a browser with neither windows nor profiles.
  const auto empty = std::make_unique<SimProcess>(
      registry, std::vector<std::string>{"--bundle-id", "org.example.empty", "--scenario",
                                         registry.writeFile("empty.json", R"({"windows":[],"profiles":[]})")});
  // The first browser is still running, so the bundle identifier decides which one answers. The
  // result must be [] and not null, which would compare unequal.
  EXPECT_EQ(conforming({"windows", "--bundle-id", "org.example.empty"}), Json::array());
  EXPECT_EQ(conforming({"new-window-menu-items", "--bundle-id", "org.example.empty"}), Json::array());

  // Equality works both ways: a command added to the table fails this test until a call for it is
  // added above.
  EXPECT_EQ(checked, everyCommand()) << "a command whose output is not checked here";
}

// doctor prints its report also when it fails.
TEST_F(SchemaTest, TheDoctorsReportConformsWhenItFails) {
  // Runs doctor against the state the registry is in at that moment, so the three calls below
  // depend on the steps between them.
  const auto check = [&](int status) {
    const Outcome outcome = registry.quillow({"doctor"});
    EXPECT_EQ(outcome.status, status) << outcome.err;
    const Json report = Json::parse(outcome.out, nullptr, false);
    EXPECT_EQ(schemaViolations(schemaFor("doctor"), report), std::vector<std::string>{}) << outcome.out;
    EXPECT_EQ(report["healthy"], false);
  };
  check(2);  // no browser
  // A browser that runs but has no profiles and no New Tab item. The pointer keeps it running to
  // the end of the test.
  const auto sim = std::make_unique<SimProcess>(
      registry, std::vector<std::string>{"--scenario", registry.writeFile("empty.json", R"({"profiles":[],"hasNewTabItem":false})")});
  check(4);
  // The same incomplete browser is still running, so the 3 that follows shows that a missing grant
  // takes precedence over what gave 4 before.
  registry.revoke();
  check(3);
}

TEST(Schemas, RejectWhatQuillowNeverPrints) {
  // Documents close to real output, spoilt by a wrong type, a missing or additional member, or a
  // value out of range: a window without isMain, or a check that took -1 ms. Give a new case one
  // defect only. The test asks just for some violation, so a second defect would hide that the
  // schema misses the first.
  const struct {
    const char* command;
    const char* document;
  } cases[] = {
      {"windows", R"({"uuid":"A","isMain":true})"},
      {"windows", R"([{"uuid":"A"}])"},
      {"windows", R"([{"uuid":"A","isMain":"true"}])"},
      {"windows", R"([{"uuid":"","isMain":true}])"},
      {"windows", R"([{"uuid":"A","isMain":true,"title":"x"}])"},
      {"new-window-menu-items", R"([{"identifier":"NewWindow?isDefaultProfile=true","profileName":"","isDefaultProfile":1}])"},
      {"new-window-menu-items", R"([{"identifier":"NewWindow?isDefaultProfile=true","isDefaultProfile":true}])"},
      {"new-window", R"({"uuid":null})"},
      {"new-window", R"({})"},
      {"close-window-if-blank", R"({"closed":"false"})"},
      {"close-window-if-blank", R"({"closed":false,"reason":"tabs"})"},
      {"raise", R"({"ok":true})"},
      {"raise", R"([])"},
      {"new-tab", R"(null)"},
      {"load-url", R"("")"},
      {"render-symbol", R"({"path":"star.png"})"},
      {"help", R"({"usage":"quillow COMMAND","commands":[]})"},
      {"help", R"({"usage":"quillow COMMAND","commands":[{"command":"raise","synopsis":"quillow raise UUID"}],"options":[]})"},
      {"help", R"({"usage":"quillow COMMAND","commands":[],"options":[{"option":"--size","synopsis":"--size PIXELS","description":"x","default":"64"}]})"},
      {"help", R"({"usage":"quillow COMMAND","commands":[{"command":"help","synopsis":"quillow help","description":"x","aliases":"--help"}],"options":[]})"},
      {"version", R"({"version":""})"},
      {"version", R"({"version":"0.2.0","build":"x"})"},
      {"version", R"("0.2.0")"},
      {"doctor", R"({"checks":[]})"},
      {"doctor", R"({"healthy":true,"checks":[{"check":"trusted","ok":true}]})"},
      {"doctor", R"({"healthy":true,"checks":[{"check":"trusted","ok":true,"ms":"0.5"}]})"},
      {"doctor", R"({"healthy":true,"checks":[{"check":"trusted","ok":true,"ms":-1}]})"},
      {"doctor", R"({"healthy":true,"checks":[{"check":"Trusted","ok":true,"ms":1}]})"},
      {"doctor", R"({"healthy":true,"checks":[{"check":"windows","ok":true,"ms":1,"count":-1}]})"},
      {"doctor", R"({"healthy":true,"checks":[{"check":"trusted","ok":true,"ms":1,"hint":"x"}]})"},
      {"doctor", R"({"healthy":false,"checks":[{"check":"trusted","ok":false,"ms":1,"problem":"notTrusted"}]})"},
      {"doctor", R"({"healthy":false,"checks":[{"check":"menuBar","ok":false,"ms":1,"problem":"gone","hint":"x"}]})"},
      {"doctor", R"({"healthy":false,"checks":[{"check":"menuBar","ok":false,"ms":1,"problem":"missing","hint":"x","why":"y"}]})"},
  };
  for (const auto& c : cases) {
    // The parser throws on malformed text, so a slip in the table above fails the test and does
    // not pass as a rejection.
    EXPECT_FALSE(schemaViolations(schemaFor(c.command), Json::parse(c.document)).empty())
        << c.command << " accepts " << c.document;
  }
}

// One schema per command, each with examples (the ones the output reference shows) that conform.
TEST(Schemas, OnePerCommandWithConformingExamples) {
  std::set<std::string> commands;
  for (const auto& entry : std::filesystem::directory_iterator(QUILLOW_SCHEMA_DIR)) {
    const std::string name = entry.path().filename();
    // Cut at the first dot: new-tab.schema.json gives new-tab. Every entry of the directory is
    // counted, so a file of another kind there would fail the comparison at the end.
    commands.insert(name.substr(0, name.find('.')));
    const Json schema = loadSchema(entry.path());
    // Must come before the loop: looking up a missing key in a constant JSON object is undefined
    // behaviour.
    ASSERT_TRUE(schema.contains("examples")) << name;
    for (const Json& example : schema["examples"]) {
      EXPECT_EQ(schemaViolations(schema, example), std::vector<std::string>{}) << name << " " << example.dump();
    }
  }
  // Fails both for a command without a schema and for a schema without a command.
  EXPECT_EQ(commands, everyCommand());
}

TEST(Schemas, AKeywordTheCheckerDoesNotApplyIsRefused) {
  const Json schema = Json::parse(R"({"type":"object","properties":{"uuid":{"type":"string","pattern":"^[A-F]"}}})");
  // The document is empty, so no uuid is there for the pattern to be applied to: the checker has
  // to refuse the schema itself. If it skipped unknown keywords, a schema could look stricter than
  // what the tests above enforce.
  EXPECT_THROW(schemaViolations(schema, Json::object()), std::invalid_argument);
}

}  // namespace
}  // namespace quillow
