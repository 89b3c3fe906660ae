// Faults of the browser and of the command line, end to end: every run ends in its specified
// outcome within bounded time, with nothing on standard output when it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "ax/visit_budget.h"
#include "platform/sim/connection.h"
#include "platform/sim/registry.h"
#include "platform/sim/wire.h"
#include "support/expect_failure.h"
#include "support/hostile_application.h"
#include "support/sim_process.h"
#include "support/unix_socket.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::HostileApplication;
using testing::Outcome;
using testing::Registry;
using testing::SimProcess;
using testing::secondsSince;
namespace wire = ax::wire;

std::string reply(const wire::Request& request, ax::Status status, ax::IdValue value = {}) {
  return wire::encodeReply(wire::Reply{request.number, status, std::move(value)});
}

// Answers a read of one attribute or of several, each attribute by `attribute`.
std::string replyEach(const wire::Request& request,
                      const std::function<wire::AttributeReply(const std::string& name)>& attribute) {
  if (request.operation != wire::Operation::copyMultipleAttributes) {
    wire::AttributeReply one = attribute(request.name);
    return reply(request, one.status, std::move(one.value));
  }
  wire::Reply several{request.number, ax::status::success, {}};
  for (const std::string& name : request.names) several.values.push_back(attribute(name));
  return wire::encodeReply(several);
}

class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() { registry.grant(); }
  Outcome quillow(std::vector<std::string> arguments) const { return registry.quillow(arguments); }
  // The registry, opened by this test process as quillow opens it.
  std::optional<ax::registry::Directory> openRegistry() const { return registry.open(); }
  Outcome hostile(std::vector<std::string> arguments) const {
    arguments.insert(arguments.end(), {"--bundle-id", "org.example.hostile"});
    return registry.quillow(arguments);
  }
  Registry registry;
};

// Replies that cannot be taken for an answer: nothing may be concluded from them, so every
// command that reads ends with timedOut, never with an empty result or notFound.
TEST_F(FaultsTest, MalformedRepliesAreNoAnswer) {
  const std::vector<std::pair<const char*, HostileApplication::Answer>> answers = {
      {"garbage", [](const wire::Request&) { return std::string("\x05\x00\x00\x00garbage", 11); }},
      {"truncated", [](const wire::Request& r) { return reply(r, 0, std::string("SafariWindow?UUID=A")).substr(0, 9); }},
      {"oversized", [](const wire::Request&) { return std::string("\xff\xff\xff\x7f", 4) + std::string(64, 'x'); }},
      {"wrong number", [](const wire::Request& r) { return wire::encodeReply(wire::Reply{r.number + 7, 0, std::vector<std::uint64_t>{2}}); }},
      {"generic failure", [](const wire::Request& r) { return reply(r, ax::status::failure); }},
  };
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    HostileApplication application(registry, answer);
    const auto started = std::chrono::steady_clock::now();
    expectFailure(hostile({"windows"}), 5, "timedOut");
    expectFailure(hostile({"raise", "A"}), 5, "timedOut");
    expectFailure(hostile({"new-window", "NewXWindow?isDefaultProfile=true"}), 5, "timedOut");
    EXPECT_LT(secondsSince(started), 3 * 1.0 + 2.0);  // at worst one messaging timeout each
  }
}

// Well-formed answers that carry nothing usable read as absent, as before.
TEST_F(FaultsTest, AnswersOfTheWrongKindReadAsAbsent) {
  const std::vector<std::pair<const char*, HostileApplication::Answer>> answers = {
      {"wrong kind",
       [](const wire::Request& r) {
         return replyEach(r, [](const std::string& name) {
           return wire::AttributeReply{0, name == "AXWindows" ? ax::IdValue(std::string("not a list")) : ax::IdValue(true)};
         });
       }},
      {"no value", [](const wire::Request& r) { return reply(r, ax::status::noValue); }},
  };
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    HostileApplication application(registry, answer);
    const Outcome windows = hostile({"windows"});
    EXPECT_EQ(windows.status, 0);
    EXPECT_EQ(windows.out, "[]\n");
    expectFailure(hostile({"raise", "A"}), 4, "notFound");
    expectFailure(hostile({"new-window", "NewXWindow?isDefaultProfile=true"}), 4, "notFound");
  }
}

// One message, one outcome per attribute, through the whole substitute platform: a window's
// identifier read beside a main flag that is absent, or that went unanswered.
TEST_F(FaultsTest, EachAttributeOfOneMessageHasItsOwnOutcome) {
  for (const ax::Status main : {ax::status::attributeUnsupported, ax::status::cannotComplete}) {
    SCOPED_TRACE(main);
    std::atomic<int> severalAtOnce{0};
    HostileApplication application(registry, [&](const wire::Request& r) {
      if (r.operation == wire::Operation::copyMultipleAttributes) ++severalAtOnce;
      return replyEach(r, [&](const std::string& name) -> wire::AttributeReply {
        if (name == "AXWindows") return {0, std::vector<std::uint64_t>{100, 101}};
        if (name == "AXIdentifier") return {0, "SafariWindow?UUID=" + std::to_string(r.element)};
        if (name == "AXMain") return r.element == 100 ? wire::AttributeReply{0, true} : wire::AttributeReply{main, {}};
        return {ax::status::attributeUnsupported, {}};
      });
    });
    const Outcome outcome = hostile({"windows"});
    if (main == ax::status::attributeUnsupported) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(Json::parse(outcome.out), Json::parse(R"([{"uuid":"100","isMain":true},{"uuid":"101","isMain":false}])"));
    } else {
      expectFailure(outcome, 5, "timedOut");
    }
    EXPECT_EQ(severalAtOnce, 2);  // one message per window
  }
}

TEST_F(FaultsTest, HugeElementListsEndInBoundedTime) {
  HostileApplication application(registry, [](const wire::Request& r) {
    return replyEach(r, [&](const std::string& name) -> wire::AttributeReply {
      if (name == "AXWindows") {
        std::vector<std::uint64_t> many(50'000);
        for (std::size_t i = 0; i < many.size(); ++i) many[i] = 100 + i;
        return {0, std::move(many)};
      }
      if (name == "AXIdentifier" && r.element % 1000 == 0) return {0, "SafariWindow?UUID=" + std::to_string(r.element)};
      return {ax::status::attributeUnsupported, {}};
    });
  });
  // The whole run is bounded by its timeout; a long one lets a loaded machine finish the list.
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = hostile({"windows", "--timeout", "60000"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Json::parse(outcome.out).size(), 50u);
  EXPECT_LT(secondsSince(started), 30.0);
}

// A window identifier with a byte that is not UTF-8, through the whole substitute platform:
// every command prints it repaired, and doctor prints its report.
TEST_F(FaultsTest, TextThatIsNotUtf8IsRepairedBeforeItIsPrinted) {
  const std::string invalid = "SafariWindow?UUID=A\xFF" "B";
  const std::string repaired = "A\xEF\xBF\xBD" "B";
  HostileApplication application(registry, [&](const wire::Request& r) {
    if (r.operation == wire::Operation::performAction) return reply(r, 0);
    return replyEach(r, [&](const std::string& name) -> wire::AttributeReply {
      if (r.element == wire::kApplicationElement && name == "AXWindows") return {0, std::vector<std::uint64_t>{100}};
      if (r.element == 100 && name == "AXIdentifier") return {0, invalid};
      if (r.element == 100 && name == "AXMain") return {0, true};
      return {ax::status::attributeUnsupported, {}};
    });
  });
  const Outcome windows = hostile({"windows"});
  EXPECT_EQ(windows.status, 0) << windows.err;
  EXPECT_EQ(windows.out, "[{\"uuid\":\"" + repaired + "\",\"isMain\":true}]\n");

  const Outcome doctor = hostile({"doctor"});
  EXPECT_EQ(doctor.status, 4);  // no menu bar
  EXPECT_EQ(doctor.err, "quillow: notFound\n");
  const Json report = Json::parse(doctor.out);
  ASSERT_EQ(report["checks"].size(), 9u) << doctor.out;
  EXPECT_EQ(report["checks"][5], (Json{{"check", "windows"}, {"ok", true}, {"ms", report["checks"][5]["ms"]}, {"count", 1}}));
  EXPECT_EQ(report["checks"][6]["window"], repaired);
  EXPECT_EQ(hostile({"raise", repaired}).status, 0);
}

// A browser whose every element has eight children: each search reads at most its budget and
// ends with no answer, never with a wrong notFound, and doctor says which check ran out.
TEST_F(FaultsTest, AWideTreeEndsEverySearchWithinItsBudget) {
  constexpr std::uint64_t kWidth = 8;
  constexpr std::uint64_t kWindow = 2;
  HostileApplication application(registry, [&](const wire::Request& r) {
    return replyEach(r, [&](const std::string& name) -> wire::AttributeReply {
      const std::uint64_t e = r.element;
      if (e == wire::kApplicationElement && name == "AXWindows") return {0, std::vector<std::uint64_t>{kWindow}};
      if (e == wire::kApplicationElement && name == "AXMenuBar") return {0, ax::ElementId{3}};
      if (name == "AXIdentifier") return {0, e == kWindow ? "SafariWindow?UUID=W" : "e" + std::to_string(e)};
      if (name == "AXMain") return {0, e == kWindow};
      if (name == "AXChildren") {
        std::vector<std::uint64_t> children;
        for (std::uint64_t i = 0; i < kWidth; ++i) children.push_back(10 + e * kWidth + i);
        return {0, std::move(children)};
      }
      return {ax::status::attributeUnsupported, {}};
    });
  });
  const Outcome load = hostile({"load-url", "W", "https://example.com/"});
  expectFailure(load, 5, "timedOut");
  const int loadRequests = application.requests();
  // The window list, then one search for the address field.
  EXPECT_LE(loadRequests, 3 + static_cast<int>(ax::kMaxVisitsPerSearch));

  const Outcome doctor = hostile({"doctor"});
  EXPECT_EQ(doctor.status, 4);  // no New Window entry, the first problem
  EXPECT_EQ(doctor.err, "quillow: notFound\n");
  EXPECT_LE(application.requests() - loadRequests, static_cast<int>(ax::kMaxVisitsPerDoctorRun));
  const Json report = Json::parse(doctor.out);
  ASSERT_EQ(report["checks"].size(), 9u) << doctor.out;
  const Json& address = report["checks"][6];
  EXPECT_EQ(address["check"], "addressField");
  EXPECT_EQ(address["problem"], "noAnswer");
  EXPECT_NE(address["hint"].get<std::string>().find(std::to_string(ax::kMaxVisitsPerSearch)), std::string::npos);
  for (const Json& check : report["checks"]) {
    if (check["check"] != "addressField") {
      EXPECT_NE(check.value("problem", ""), "noAnswer") << check;
    }
  }
}

TEST_F(FaultsTest, AnExecutableNotGrantedIsAnsweredApiDisabled) {
  const SimProcess sim(registry);
  // This test program itself is not in the access list.
  const auto directory = openRegistry();
  ASSERT_TRUE(directory);
  const auto entries = ax::registry::liveEntries(*directory);
  ASSERT_EQ(entries.size(), 1u);
  ax::Connection connection(directory->path() + "/" + entries[0].socketName);
  const auto answer = connection.send({0, wire::Operation::copyAttribute, wire::kApplicationElement, "AXWindows", {}});
  EXPECT_EQ(answer.status, ax::status::apiDisabled);
}

TEST_F(FaultsTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const SimProcess sim(registry);
  const auto directory = openRegistry();
  ASSERT_TRUE(directory);
  const auto entries = ax::registry::liveEntries(*directory);
  ASSERT_EQ(entries.size(), 1u);
  const std::string socketPath = directory->path() + "/" + entries[0].socketName;
  const sockaddr_un address = testing::unixAddress(socketPath);
  const std::string request =
      wire::encodeRequest(wire::Request{1, wire::Operation::copyAttribute, wire::kApplicationElement, "AXWindows", {}});
  // Even with the way to the socket opened up, the browser hangs up on another user.
  const std::vector<std::string> opened = {directory->path(), registry.runtimeDir(), registry.file("")};
  for (const std::string& path : opened) ASSERT_EQ(chmod(path.c_str(), 0711), 0) << path;
  ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) _exit(3);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(errno == EACCES ? 4 : 3);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) && errno != EPIPE &&
        errno != ECONNRESET) {
      _exit(3);
    }
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 10000) != 1) _exit(2);
    char byte = 0;
    const ssize_t n = recv(fd, &byte, 1, 0);
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
  }
  const int status = testing::reap(child);
  for (const std::string& path : opened) ASSERT_EQ(chmod(path.c_str(), 0700), 0) << path;
  if (status == 4) GTEST_SKIP() << "a directory above the test's own is closed to other users";
  EXPECT_EQ(status, 0) << "3: a call failed, 2: neither answered nor hung up on, 1: answered";
}

TEST_F(FaultsTest, ARegistryOfAnotherOwnerIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the registry to another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const SimProcess sim(registry);
  // The registry itself, or the runtime directory holding it, where its owner could replace it.
  for (const std::string& directory : {registry.runtimeDir() + "/quillow-ax", registry.runtimeDir()}) {
    SCOPED_TRACE(directory);
    ASSERT_EQ(chown(directory.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    expectFailure(quillow({"windows"}), 3, "notTrusted");
    ASSERT_EQ(chown(directory.c_str(), 0, 0), 0);
    EXPECT_EQ(quillow({"windows"}).status, 0);
  }
}

TEST_F(FaultsTest, ARuntimeDirectoryOthersCanChangeIsNotUsed) {
  const SimProcess sim(registry);
  const struct {
    mode_t mode;
    bool used;
  } cases[] = {
      {0777, false},  // anyone may rename the registry away and put their own in its place
      {0770, false},  // so may the group
      {01777, true},  // sticky, like /tmp: no one else may rename or remove what is ours
      {0755, true},
      {0700, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(registry.runtimeDir().c_str(), c.mode), 0);
    const Outcome outcome = quillow({"windows"});
    if (c.used) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
    } else {
      expectFailure(outcome, 3, "notTrusted");
    }
  }
  ASSERT_EQ(chmod(registry.runtimeDir().c_str(), 0700), 0);
  // Symbolic links on the way are followed, and what they lead through is checked the same way.
  const std::string link = registry.writeFile("placeholder", "");
  std::filesystem::remove(link);
  std::filesystem::create_symlink(registry.runtimeDir(), link);
  EXPECT_EQ(testing::runProcess(QUILLOW_BINARY, {"windows"}, {{"XDG_RUNTIME_DIR", link}}).status, 0);
  ASSERT_EQ(chmod(registry.runtimeDir().c_str(), 0777), 0);
  EXPECT_EQ(testing::runProcess(QUILLOW_BINARY, {"windows"}, {{"XDG_RUNTIME_DIR", link}}).status, 3);
  ASSERT_EQ(chmod(registry.runtimeDir().c_str(), 0700), 0);
}

TEST_F(FaultsTest, AnotherProcessOnTheBrowsersSocketIsNotTheBrowser) {
  const SimProcess sim(registry);
  const auto directory = openRegistry();
  ASSERT_TRUE(directory);
  const auto entries = ax::registry::liveEntries(*directory);
  ASSERT_EQ(entries.size(), 1u);
  // A process of the same user takes the socket's place; the registration names the browser.
  ASSERT_EQ(unlinkat(directory->fd(), entries[0].socketName.c_str(), 0), 0);
  HostileApplication impostor(directory->path() + "/" + entries[0].socketName, [](const wire::Request& r) {
    if (r.name == "AXWindows") return reply(r, 0, std::vector<std::uint64_t>{7});
    return reply(r, 0, std::string("SafariWindow?UUID=IMPOSTOR"));
  });
  expectFailure(quillow({"windows"}), 2, "notRunning");
  EXPECT_EQ(impostor.requests(), 0);
}

TEST_F(FaultsTest, APeerOfAnotherUserPosingAsTheBrowserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const auto directory = registry.open(true);
  ASSERT_TRUE(directory);
  const sockaddr_un address = testing::unixAddress(directory->path() + "/posing.sock");
  int ready[2];
  int heard[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(heard, O_CLOEXEC | O_NONBLOCK), 0);
  // A process that registers in the registry itself, then listens as another user: it is the
  // registered process, but not of this user.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto registration = ax::registry::Registration::create(*directory, "org.example.posing", "posing.sock");
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !registration ||
        setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 || listen(fd, 8) != 0 ||
        // Set after the change of user, which clears it: it ends with the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) {
      _exit(3);
    }
    if (write(ready[1], "r", 1) != 1) _exit(3);
    for (;;) {
      const int peer = accept(fd, nullptr, nullptr);
      char byte = 0;
      if (peer >= 0 && read(peer, &byte, 1) > 0 && write(heard[1], "h", 1) != 1) _exit(3);
      if (peer >= 0) close(peer);
    }
  }
  close(ready[1]);
  close(heard[1]);
  pollfd readable{ready[0], POLLIN, 0};
  char byte = 0;
  const bool started = poll(&readable, 1, 10000) == 1 && read(ready[0], &byte, 1) == 1;
  const Outcome outcome = started ? quillow({"windows", "--bundle-id", "org.example.posing"}) : Outcome{};
  ASSERT_EQ(kill(child, SIGKILL), 0);
  testing::reap(child);
  ASSERT_TRUE(started);
  expectFailure(outcome, 2, "notRunning");
  EXPECT_LE(read(heard[0], &byte, 1), 0) << "quillow sent a request";  // nothing, or the end
  close(ready[0]);
  close(heard[0]);
}

// Stopped right after the press, for less than the one-second messaging timeout, while quillow
// waits for the window: the wait goes on and finds it.
TEST_F(FaultsTest, ABrowserStoppedAndContinuedDuringAWait) {
  const std::string trace = registry.file("trace.jsonl");
  const SimProcess sim(registry, {"--scenario", registry.writeFile("s.json", R"({"newWindowDelayMs":600})"), "--trace", trace});
  const auto started = std::chrono::steady_clock::now();
  const auto run = registry.startQuillow({"new-window", "NewPersonalWindow?isDefaultProfile=true", "--timeout", "4000"});
  ASSERT_TRUE(testing::waitUntil([&] {
    const auto lines = testing::readTrace(trace);
    return std::any_of(lines.begin(), lines.end(), [](const Json& l) { return l.value("name", "") == "AXPress"; });
  })) << "quillow never pressed the entry";
  sim.signal(SIGSTOP);
  // Stopped for the time the fault lasts.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const bool stillWaiting = run->running();
  sim.signal(SIGCONT);
  const Outcome outcome = run->wait();
  EXPECT_TRUE(stillWaiting) << "the stop did not fall inside the wait";
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Json::parse(outcome.out)["uuid"].get<std::string>().size(), 36u);
  EXPECT_LT(secondsSince(started), 4.0 + 1.0 + 1.0);
}

TEST_F(FaultsTest, ABrowserKilledBetweenTwoRuns) {
  auto sim = std::make_unique<SimProcess>(registry);
  EXPECT_EQ(quillow({"windows"}).status, 0);
  sim->signal(SIGKILL);
  sim->stop();
  expectFailure(quillow({"windows"}), 2, "notRunning");
  // The next browser to register cleans the stale entry up and is found.
  sim = std::make_unique<SimProcess>(registry);
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

TEST_F(FaultsTest, AZombieBrowserIsPassedOverForTheNextOne) {
  SimProcess first(registry, {"--scenario", registry.writeFile("a.json", R"({"windows":[{"uuid":"A"}]})")});
  SimProcess second(registry, {"--scenario", registry.writeFile("b.json", R"({"windows":[{"uuid":"B"}]})")});
  // Killed and not reaped: its process id still exists, as a zombie.
  first.signal(SIGKILL);
  ASSERT_TRUE(testing::waitUntilEnded(first.pid()));  // a zombie now
  const Outcome outcome = quillow({"windows"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const Json windows = Json::parse(outcome.out);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["uuid"], "B");
  second.signal(SIGKILL);
  ASSERT_TRUE(testing::waitUntilEnded(second.pid()));
  expectFailure(quillow({"windows"}), 2, "notRunning");
}

TEST_F(FaultsTest, APidTakenByAnotherProcessIsNotTheBrowser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to choose the next process id";
  auto sim = std::make_unique<SimProcess>(registry);
  const pid_t pid = sim->pid();
  sim->signal(SIGKILL);
  sim->stop();  // reaped; its registration stays behind
  // Another process gets the same id: the kernel hands out the id after ns_last_pid.
  pid_t other = -1;
  for (int attempt = 0; attempt < 100 && other != pid; ++attempt) {
    if (other > 0) {
      ASSERT_EQ(kill(other, SIGKILL), 0);
      testing::reap(other);
    }
    const int lastPid = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    const std::string previous = std::to_string(pid - 1);
    const bool set = lastPid >= 0 && write(lastPid, previous.data(), previous.size()) == static_cast<ssize_t>(previous.size());
    if (lastPid >= 0) close(lastPid);
    if (!set) GTEST_SKIP() << "cannot set the next process id: " << std::strerror(errno);
    other = testing::spawnTied("/bin/sleep", {"60"}, {}, -1, -1);
  }
  const Outcome outcome = quillow({"windows"});
  ASSERT_EQ(kill(other, SIGKILL), 0);
  testing::reap(other);
  if (other != pid) GTEST_SKIP() << "other processes kept taking process id " << pid;
  expectFailure(outcome, 2, "notRunning");
}

TEST_F(FaultsTest, ConcurrentGrantsAndRevokesAreAllKept) {
  std::vector<std::string> executables;
  for (int i = 0; i < 60; ++i) {
    executables.push_back(std::filesystem::canonical(registry.writeFile("executable-" + std::to_string(i), "")));
  }
  // Runs the `quillow-sim` edits all at once, and waits for them.
  const auto concurrently = [&](const std::vector<std::pair<std::string, std::string>>& edits) {
    std::vector<pid_t> children;
    for (const auto& [verb, path] : edits) {
      children.push_back(testing::spawnProcess(QUILLOW_SIM_BINARY, {verb, path}, registry.environment(), -1, -1));
    }
    for (pid_t child : children) EXPECT_EQ(testing::reap(child), 0);
  };
  const auto granted = [&] {
    const auto directory = openRegistry();
    const auto list = ax::registry::accessList(*directory);
    return std::set<std::string>(list.begin(), list.end());
  };
  std::vector<std::pair<std::string, std::string>> grants;
  for (int i = 0; i < 40; ++i) grants.emplace_back("grant", executables[static_cast<std::size_t>(i)]);
  concurrently(grants);
  const auto afterGrants = granted();
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(afterGrants.contains(executables[static_cast<std::size_t>(i)])) << i;
  // Each revoke runs among grants of other executables.
  for (int round = 0; round < 10; ++round) {
    std::vector<std::pair<std::string, std::string>> edits{{"revoke", executables[static_cast<std::size_t>(round)]}};
    for (int i = 0; i < 10; ++i) edits.emplace_back("grant", executables[static_cast<std::size_t>(40 + (2 * round + i) % 20)]);
    concurrently(edits);
    EXPECT_FALSE(granted().contains(executables[static_cast<std::size_t>(round)])) << round;
  }
  EXPECT_EQ(granted().size(), 1u + 30u + 20u);  // quillow, the 30 not revoked, the 20 others
}

TEST_F(FaultsTest, AResultThatCannotBeWrittenFailsTheRun) {
  const SimProcess sim(registry);
  int closedPipe[2];
  ASSERT_EQ(pipe2(closedPipe, O_CLOEXEC), 0);
  close(closedPipe[0]);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const struct {
    int fd;
    const char* reason;
  } cases[] = {
      {full, "No space left on device"},
      {closedPipe[1], "Broken pipe"},  // not a silent death by SIGPIPE
      {testing::kClosedDescriptor, "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const Outcome outcome = testing::runProcess(QUILLOW_BINARY, {"windows"}, {registry.environment(), c.fd, 30});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("quillow: cannot write the result: ") + c.reason + "\n");
  }
  close(full);
  close(closedPipe[1]);
  // The browser still serves: nothing from those runs reached it as a request.
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

TEST_F(FaultsTest, HostileCommandLines) {
  const SimProcess sim(registry, {"--scenario", registry.writeFile("s.json", R"({"windows":[{"uuid":"A"}]})")});
  const std::string huge(120000, 'x');  // near the kernel's limit for one argument
  const std::string junk = "\xff\xfe\x80 \x01\x7f\xc3(\xe2\x82";
  std::vector<std::string> thousands(5000, "--size");
  thousands.insert(thousands.begin(), "windows");
  thousands.push_back("1");

  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string err;
    std::string out;
  } cases[] = {
      {{"windows", huge}, 64, "quillow: usage\n", ""},
      {{huge}, 64, "quillow: usage\n", ""},
      {{junk}, 64, "quillow: usage\n", ""},
      {{"windows", "--bundle-id", junk}, 2, "quillow: notRunning\n", ""},
      {{"raise", junk}, 4, "quillow: notFound\n", ""},
      {{"raise", huge}, 4, "quillow: notFound\n", ""},
      {{"new-window", junk}, 4, "quillow: notFound\n", ""},
      {{"windows", "--timeout", junk}, 64, "quillow: usage\n", ""},
      {{"windows", "--color", junk}, 64, "quillow: usage\n", ""},
      {thousands, 64, "quillow: usage\n", ""},
      {{"load-url", "A", junk}, 0, "", "{}\n"},
      {{"load-url", "A", huge}, 0, "", "{}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 3 ? "many arguments" : ::testing::PrintToString(c.arguments).substr(0, 80));
    const Outcome outcome = quillow(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, c.out);
  }
}

}  // namespace
}  // namespace quillow
