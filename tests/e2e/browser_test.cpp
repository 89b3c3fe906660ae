/*
 * Runs quillow and quillow-sim as separate processes that meet in a registry made for each test,
 * and checks exit status, both output streams and what became of the browser. Most tests start a
 * simulated browser from a JSON scenario, run commands one after another and then read the state
 * file the browser keeps, so later expectations build on what earlier commands did. The permission
 * is granted when the fixture is built, and a test that needs it gone revokes it first. Others run
 * quillow-sim alone with arguments or scenarios it must refuse, then confirm that quillow finds no
 * browser running.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/file_descriptor.h"
#include "support/expect_failure.h"
#include "support/sim_process.h"
#include "support/small_file_system.h"
#include "support/unix_socket.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Outcome;
using testing::Registry;
using testing::SimProcess;

// The profile's name is percent-encoded in the identifier: Work%20Stuff here is listed as the
// profileName "Work Stuff".
constexpr const char* kWork = "NewWork%20StuffWindow?isDefaultProfile=false";

// Each test gets its own fixture and so its own registry. The browsers are locals of the test
// body, so they are gone before the registry they use is destroyed.
class BrowserTest : public ::testing::Test {
 protected:
  BrowserTest() { registry.grant(); }

  // Starts a simulated browser with this scenario, keeping its state in state.json.
  std::unique_ptr<SimProcess> start(const Json& scenario = Json::object(), std::vector<std::string> extra = {}) {
    // The scenario and state files have fixed names, so start() serves one browser at a time: a
    // second call in the same test would overwrite the first scenario and share its state file.
    std::vector<std::string> arguments{"--scenario", registry.writeFile("scenario.json", scenario.dump()),
                                       "--state-file", statePath()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<SimProcess>(registry, arguments);
  }
  std::string statePath() const { return registry.file("state.json"); }
  Json state() const { return testing::readState(statePath()); }
  std::string tracePath() const { return registry.file("trace.jsonl"); }
  // Whether quillow has pressed something, as the browser's trace shows once it has answered.
  bool pressed() const {
    // The trace is read afresh on each call, which lets a caller poll this. A line without "op" or
    // "name" counts as an empty string and simply does not match.
    const auto lines = testing::readTrace(tracePath());
    return std::any_of(lines.begin(), lines.end(), [](const Json& l) { return l.value("op", "") == "perform" && l.value("name", "") == "AXPress"; });
  }
  Outcome quillow(const std::vector<std::string>& arguments) const { return registry.quillow(arguments); }

  Registry registry;
};

// Holds a successful command to its form: status 0, nothing on stderr, and output that ends in a
// newline. These checks do not stop the test, but empty output then makes the parse throw, which
// fails it.
Json parsed(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(!outcome.out.empty() && outcome.out.back() == '\n');
  return Json::parse(outcome.out);
}

// One run through every command, where each step relies on the state left by the one before, so
// the order matters.
TEST_F(BrowserTest, EveryCommandEndToEnd) {
  const auto sim = start(Json{{"windows", {{{"uuid", "FIRST"}, {"main", true}}}}});

  EXPECT_EQ(parsed(quillow({"windows"})), Json::parse(R"([{"uuid":"FIRST","isMain":true}])"));
  EXPECT_EQ(parsed(quillow({"new-window-menu-items"})), Json::parse(R"([
      {"identifier":"NewPersonalWindow?isDefaultProfile=true","profileName":"Personal","isDefaultProfile":true},
      {"identifier":"NewWork%20StuffWindow?isDefaultProfile=false","profileName":"Work Stuff","isDefaultProfile":false}])"));

  // The uuid of a new window is not known beforehand. Only its length is checked, the 36
  // characters of a UUID in text form, and the value is then used to address the window.
  const std::string uuid = parsed(quillow({"new-window", kWork}))["uuid"];
  EXPECT_EQ(uuid.size(), 36u);
  // The new window has come to the front of the list and taken over as main from FIRST.
  EXPECT_EQ(parsed(quillow({"windows"})),
            (Json::array({{{"uuid", uuid}, {"isMain", true}}, {{"uuid", "FIRST"}, {"isMain", false}}})));

  EXPECT_EQ(parsed(quillow({"new-tab", uuid})), Json::object());
  EXPECT_EQ(parsed(quillow({"load-url", uuid, "https://example.com/ü?q=1"})), Json::object());
  // With a second tab and a loaded address the window is not blank, so it stays open. That is a
  // normal answer with status 0, not a failure.
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", uuid})), Json::parse(R"({"closed":false})"));
  EXPECT_EQ(parsed(quillow({"raise", "FIRST"})), Json::object());

  // The raise has put FIRST back in front, so the window opened above is now at index 1. Its two
  // tabs are the one it opened with and the one from new-tab, and the address arrives with its ü
  // unchanged.
  const Json windows = state()["windows"];
  // Fatal on a mismatch, because the lines below index both windows.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0]["uuid"], "FIRST");
  EXPECT_EQ(windows[0]["isMain"], true);
  EXPECT_EQ(windows[1]["tabs"], 2);
  EXPECT_EQ(windows[1]["loaded"], Json::array({"https://example.com/ü?q=1"}));

  // FIRST was given no tab and no address, so it still counts as blank and closes.
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", "FIRST"})), Json::parse(R"({"closed":true})"));
  EXPECT_EQ(state()["windows"].size(), 1u);
}

// Without permission the answer is 3 whether or not a browser runs. The grant takes effect with
// the next command, while the same browser keeps running.
TEST_F(BrowserTest, NotTrustedComesBeforeNotRunning) {
  registry.revoke();
  expectFailure(quillow({"windows"}), 3, "notTrusted");
  const auto sim = start();
  expectFailure(quillow({"windows"}), 3, "notTrusted");
  registry.grant();
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

// First there is no browser at all, then there is one, but under another bundle identifier than
// the two asked for. Both give the same answer.
TEST_F(BrowserTest, NotRunning) {
  expectFailure(quillow({"windows"}), 2, "notRunning");
  const auto sim = start();
  expectFailure(quillow({"windows", "--bundle-id", "org.example.other"}), 2, "notRunning");
  expectFailure(quillow({"windows", "--bundle-id", "com.apple.safari"}), 2, "notRunning");
}

TEST_F(BrowserTest, TwoInstancesOfOneBundleIdentifierUseTheFirst) {
  const auto first = start(Json{{"windows", {{{"uuid", "ONE"}}}}});
  // Built directly and not through start(), so that it has a scenario file of its own and leaves
  // the state file to the first browser.
  const auto second = std::make_unique<SimProcess>(
      registry, std::vector<std::string>{"--scenario", registry.writeFile("two.json", R"({"windows":[{"uuid":"TWO"}]})")});
  EXPECT_EQ(parsed(quillow({"windows"}))[0]["uuid"], "ONE");
  // Once the first browser is gone, the next command reaches the second without being told to.
  first->stop();
  EXPECT_EQ(parsed(quillow({"windows"}))[0]["uuid"], "TWO");
}

TEST_F(BrowserTest, WaitsTimeOut) {
  // The two waits fail differently. With a delay of -1 no window comes within the 200 ms. The tab
  // does come, but after 400 ms, when the 100 ms of its command are long over.
  const auto sim = start(Json{{"windows", {{{"uuid", "A"}, {"main", true}}}}, {"newWindowDelayMs", -1}, {"newTabDelayMs", 400}});
  expectFailure(quillow({"new-window", kWork, "--timeout", "200"}), 5, "timedOut");
  expectFailure(quillow({"new-tab", "A", "--timeout", "100"}), 5, "timedOut");
  // The tab of that press comes all the same, before the next new-tab, which must not take it
  // for the one its own press opens.
  ASSERT_TRUE(testing::waitUntil([&] { return state()["windows"][0]["tabs"] == 2; }));
  EXPECT_EQ(parsed(quillow({"new-tab", "A", "--timeout", "2000"})), Json::object());
  // Three tabs: the one at the start, the late one from the command that timed out, and the one
  // from this command.
  EXPECT_EQ(state()["windows"][0]["tabs"], 3);
}

// The permission is granted and a browser is running, yet opening the registry's directory to
// other users (0755) is enough for notTrusted. Back at 0700 the same registry works again.
TEST_F(BrowserTest, UntrustworthyRegistryIsNotUsed) {
  const auto sim = start();
  const std::string directory = registry.runtimeDir() + "/quillow-ax";
  chmod(directory.c_str(), 0755);
  expectFailure(quillow({"windows"}), 3, "notTrusted");
  chmod(directory.c_str(), 0700);
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

// A browser that does not answer at all: every command says so within about one messaging
// timeout of one second, and nothing changes.
TEST_F(BrowserTest, AStoppedBrowserTimesOutEveryCommand) {
  const auto sim = start(Json{{"windows", {{{"uuid", "A"}, {"main", true}}}}});
  // Taken while the browser still answers, to be compared at the end with the state after all
  // seven commands.
  const Json before = state();
  // SIGSTOP suspends the process without ending it, so the commands find a browser that stays
  // silent: timedOut, not notRunning.
  sim->signal(SIGSTOP);
  const std::vector<std::vector<std::string>> commands = {
      {"windows"},    {"new-window-menu-items"}, {"new-window", kWork},          {"raise", "A"},
      {"new-tab", "A"}, {"load-url", "A", "x"},  {"close-window-if-blank", "A"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const auto started = std::chrono::steady_clock::now();
    expectFailure(quillow(command), 5, "timedOut");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 3.5);  // not the 6 s default
  }
  sim->signal(SIGCONT);
  EXPECT_EQ(parsed(quillow({"windows"}))[0]["uuid"], "A");  // late replies are not taken for new ones
  // The browser may come upon the waiting requests once it runs again. An unchanged state shows
  // that no command had sent anything that takes effect late.
  EXPECT_EQ(state(), before);
}

TEST_F(BrowserTest, ABrowserKilledDuringAWaitEndsTheWait) {
  // The delay of -1 keeps the command waiting after its press, and the trace tells the test when
  // that press has happened.
  auto sim = start(Json{{"newWindowDelayMs", -1}}, {"--trace", tracePath()});
  // Started without waiting for its end, so that the browser can be killed while the command runs.
  const auto run = registry.startQuillow({"new-window", kWork, "--timeout", "1500"});
  ASSERT_TRUE(testing::waitUntil([&] { return pressed(); })) << "quillow never pressed the entry";
  sim->signal(SIGKILL);
  // Sampled right after the kill. Had the command already given up after its 1500 ms, the kill
  // would have come too late to test anything.
  const bool stillWaiting = run->running();
  const Outcome outcome = run->wait();
  EXPECT_TRUE(stillWaiting) << "the browser was killed after the wait";
  // Losing the browser in the middle of a wait is reported as timedOut. Only the next command,
  // which looks for a browser anew, says notRunning.
  expectFailure(outcome, 5, "timedOut");
  sim->stop();
  expectFailure(quillow({"windows"}), 2, "notRunning");  // the stale registration is skipped
}

TEST_F(BrowserTest, WhenTheMainWindowClosesTheNextOneBecomesMain) {
  const auto sim = start(Json::parse(R"({"windows":[{"uuid":"A","main":true},{"uuid":"B"},{"uuid":"C"}]})"));
  // Closing B, which is not main, leaves A as it was. Closing A then passes the main flag on to C,
  // the only window left.
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", "B"})), Json::parse(R"({"closed":true})"));
  EXPECT_EQ(parsed(quillow({"windows"})), Json::parse(R"([{"uuid":"A","isMain":true},{"uuid":"C","isMain":false}])"));
  EXPECT_EQ(parsed(quillow({"close-window-if-blank", "A"})), Json::parse(R"({"closed":true})"));
  EXPECT_EQ(parsed(quillow({"windows"})), Json::parse(R"([{"uuid":"C","isMain":true}])"));
  // The main flag has to be more than a label: new-tab must work on the window that took it over.
  EXPECT_EQ(parsed(quillow({"new-tab", "C"})), Json::object());
  EXPECT_EQ(state()["windows"][0]["tabs"], 2);
}

// Runs quillow-sim, which is expected to end by itself, and kills it after `seconds` if not.
Outcome runSim(const Registry& registry, const std::vector<std::string>& arguments, double seconds) {
  return testing::runProcess(QUILLOW_SIM_BINARY, arguments, {registry.environment(), -1, seconds});
}

TEST_F(BrowserTest, FilesThatCannotBeWrittenEndItAtOnce) {
  // The directories leading to this path do not exist, so the file cannot be created, while the
  // paths made from `directory` name something that exists but is no file.
  const std::string missing = registry.runtimeDir() + "/no/such/directory/file.json";
  const std::string directory = registry.runtimeDir();
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--state-file", missing}, "quillow-sim: cannot write the state file " + missing + ": No such file or directory\n"},
      {{"--state-file", directory + "/"}, "quillow-sim: cannot write the state file " + directory + "/: Is a directory\n"},
      {{"--trace", missing}, "quillow-sim: cannot write the trace " + missing + ": No such file or directory\n"},
      {{"--trace", directory}, "quillow-sim: cannot write the trace " + directory + ": Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    // The limit of five seconds turns a simulator that starts serving after all into a failed case
    // and not a test that hangs.
    const Outcome outcome = runSim(registry, c.arguments, 5.0);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.message);
  }
  expectFailure(quillow({"windows"}), 2, "notRunning");
}

// A state file or trace that names something other than a regular file is refused at start,
// and left as it was: no device becomes a file, and no FIFO holds the start-up waiting for a reader.
TEST_F(BrowserTest, FilesThatAreNotRegularFilesAreRefusedAndLeftAlone) {
  // Nobody reads from this FIFO, so a plain open for writing would block. The next one has a
  // reader, so opening it would succeed, and only a look at the file's type can refuse it.
  const std::string fifo = registry.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string readFifo = registry.file("read-fifo");  // one with a reader that never reads
  ASSERT_EQ(mkfifo(readFifo.c_str(), 0600), 0);
  // O_NONBLOCK lets the open return although there is no writer yet. The descriptor must stay open
  // until the end of the test, or the FIFO would have no reader either.
  const FileDescriptor reader(open(readFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  const std::string socketPath = registry.file("socket");
  const FileDescriptor socket(testing::listenUnix(socketPath));
  const std::string linkToFifo = registry.file("link-to-fifo");
  std::filesystem::create_symlink(fifo, linkToFifo);
  std::vector<std::string> special{fifo, readFifo, socketPath};
  // A scratch device node, as only root may make: the null device's numbers.
  const std::string device = registry.file("device");
  // Even root may be denied mknod, in a container for instance. The device is then left out of the
  // cases and the rest still run.
  if (geteuid() == 0 && mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) special.push_back(device);
  // Looks at the path itself and does not follow a link, so a link that was replaced by a regular
  // file would show as a change.
  const auto type = [](const std::string& path) { return std::filesystem::symlink_status(path).type(); };

  std::vector<std::pair<std::string, std::string>> cases;  // option, path
  for (const std::string& path : special) {
    cases.emplace_back("--state-file", path);
    cases.emplace_back("--trace", path);
  }
  cases.emplace_back("--trace", linkToFifo);  // a link is followed to what it names
  for (const auto& [option, path] : cases) {
    SCOPED_TRACE(option + " " + path);
    const auto before = type(path);
    const Outcome outcome = runSim(registry, {option, path}, 5.0);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    const std::string what = option == "--trace" ? "the trace " : "the state file ";
    // The message names the path as it was given, so for the link it shows the link and not the
    // FIFO behind it.
    EXPECT_EQ(outcome.err, "quillow-sim: cannot write " + what + path + ": not a regular file\n");
    // Writing a new file and renaming it over the path would leave a regular file here.
    EXPECT_EQ(type(path), before);
  }
  expectFailure(quillow({"windows"}), 2, "notRunning");
}

// A trace on a full disk: the browser serves on, the lines it cannot write are dropped and
// counted, and it says so once while serving and once at the end.
TEST_F(BrowserTest, ATraceThatCannotTakeALineDropsItAndSaysSo) {
  // Setting up such a file system may not be possible everywhere, and the test is then skipped
  // with the reason.
  const testing::SmallFileSystem small(registry.file("small"), 64 * 1024);
  if (!small.mounted()) GTEST_SKIP() << small.unavailable();
  {
    // Fills the file system before the simulator starts. The 64 KiB hold no more than 16 blocks of
    // 4096 bytes, after which write returns -1 and the loop ends. The inner scope closes the file
    // before the trace is opened.
    const FileDescriptor filler(open((small.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string block(4096, 'x');
    while (write(filler.get(), block.data(), block.size()) > 0) {
    }
  }
  const std::string trace = (small.path() / "trace.jsonl").string();
  const std::string errors = registry.file("errors");
  // The simulator's stderr goes to a file, which is read once the process has ended.
  const FileDescriptor err(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  SimProcess sim(registry, {"--trace", trace}, {}, err.get());
  // Two runs, so that the message about dropped lines has a chance to appear twice. It must not:
  // the text after the first message has to be the closing count.
  for (int run = 0; run < 2; ++run) EXPECT_EQ(quillow({"windows"}).status, 0);
  // Stopped before its messages are read, since the count is written only at the end.
  EXPECT_EQ(sim.stop(), 0);
  const std::string said = testing::readFile(errors);
  const std::string first = "quillow-sim: cannot write the trace " + trace +
                            ": No space left on device; lines that cannot be written are dropped\n";
  ASSERT_TRUE(said.starts_with(first)) << said;
  const std::string rest = said.substr(first.size());
  const std::string suffix = " lines were dropped from the trace " + trace + "\n";
  ASSERT_TRUE(rest.starts_with("quillow-sim: ") && rest.ends_with(suffix)) << said;
  // Cuts the number out from between prefix and suffix. "quillow-sim: " is 13 characters long and
  // the suffix starts with its own space, so "quillow-sim: 4 lines were dropped" gives "4".
  const std::string count = rest.substr(13, rest.size() - 13 - suffix.size());
  EXPECT_GE(std::stoi(count), 4) << "two reads for each of the two runs";
  // Nothing was written in part either: a line that does not fit leaves no piece of itself in the
  // file.
  EXPECT_EQ(testing::readFile(trace), "");
}

TEST_F(BrowserTest, InvalidScenarioIsRefusedBeforeRegistering) {
  // The scenarios are refused for syntax, for unknown names, and for values of the wrong type or
  // range. 2147483648 is one more than a signed 32-bit integer holds, -2 is refused where -1 is a
  // valid delay, and "latencyus" differs from the known "latencyUs" only in case. Numbers are not
  // converted: "1" and 1.5 fail as well.
  for (const char* scenario : {"{", "[]", R"({"tabs":1})", R"({"windows":[{"tabs":-1}]})", R"({"refuse":["fly"]})",
                               R"({"newTabDelayMs":-2})", R"({"profiles":"x"})", R"({"slow":["AXValue"]})",
                               R"({"slow":{"AXValue":-1}})", R"({"slow":{"AXValue":1.5}})", R"({"slow":{"AXValue":"1"}})",
                               R"({"slow":{"":1}})", R"({"slow":{"AXPress":2147483648}})", R"({"latencyUs":-1})",
                               R"({"latencyUs":0.5})", R"({"latencyUs":"300"})", R"({"latencyus":300})"}) {
    SCOPED_TRACE(scenario);
    const auto outcome = testing::runProcess(QUILLOW_SIM_BINARY, {"--scenario", registry.writeFile("bad.json", scenario)},
                                             registry.environment());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    // Only the program's prefix is checked, so the wording of each message is free to change.
    EXPECT_NE(outcome.err.find("quillow-sim: "), std::string::npos);
  }
  expectFailure(quillow({"windows"}), 2, "notRunning");
}

}  // namespace
}  // namespace quillow
