// Faults of the browser and of the command line, end to end: every run ends in its specified
// outcome within bounded time, with nothing on standard output when it fails.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "ax/connection_sim.h"
#include "ax/registry_sim.h"
#include "ax/wire_sim.h"
#include "support/sim_process.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Outcome;
using testing::Registry;
using testing::SimProcess;
namespace wire = ax::wire;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void expectFailure(const Outcome& outcome, int status, const std::string& line) {
  EXPECT_EQ(outcome.status, status);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "quillow: " + line + "\n");
}

// An application that registers like quillow-sim but answers each request with whatever
// `answer` returns: raw bytes, which need not be a well-formed reply.
class HostileApplication {
 public:
  using Answer = std::function<std::string(const wire::Request&)>;

  HostileApplication(const Registry& registry, Answer answer) : answer_(std::move(answer)) {
    setenv("XDG_RUNTIME_DIR", registry.runtimeDir().c_str(), 1);
    directory_ = ax::registry::Directory::open(true);
    const std::string path = directory_->path() + "/hostile.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(listenFd_, 8);
    registration_.emplace(*ax::registry::Registration::create(*directory_, "org.example.hostile", "hostile.sock"));
    thread_ = std::thread([this] { serve(); });
  }
  ~HostileApplication() {
    stop_ = true;
    thread_.join();
    close(listenFd_);
    unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  void serve() {
    std::vector<int> peers;
    std::vector<wire::FrameReader> readers;
    while (!stop_) {
      std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
      for (int fd : peers) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0 || peers[i - 1] < 0) continue;
        char buffer[65536];
        const ssize_t n = recv(peers[i - 1], buffer, sizeof buffer, 0);
        if (n <= 0) {
          close(peers[i - 1]);
          peers[i - 1] = -1;
          continue;
        }
        readers[i - 1].append(buffer, static_cast<std::size_t>(n));
        std::string payload;
        while (readers[i - 1].next(payload) == wire::FrameReader::Next::frame) {
          const auto request = wire::decodeRequest(payload);
          const std::string bytes = answer_(*request);
          send(peers[i - 1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
      }
      if (fds[0].revents != 0) {
        peers.push_back(accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
        readers.emplace_back();
      }
    }
    for (int fd : peers) {
      if (fd >= 0) close(fd);
    }
  }

  Answer answer_;
  std::optional<ax::registry::Directory> directory_;
  std::optional<ax::registry::Registration> registration_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string reply(const wire::Request& request, ax::Status status, ax::IdValue value = {}) {
  return wire::frame(wire::Reply{request.number, status, std::move(value)});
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
  return wire::frame(several);
}

class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() { registry.grant(); }
  Outcome quillow(std::vector<std::string> arguments) const { return registry.quillow(arguments); }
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
      {"wrong number", [](const wire::Request& r) { return wire::frame(wire::Reply{r.number + 7, 0, std::vector<std::uint64_t>{2}}); }},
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
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = hostile({"windows"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Json::parse(outcome.out).size(), 50u);
  EXPECT_LT(secondsSince(started), 30.0);
}

TEST_F(FaultsTest, AnExecutableNotGrantedIsAnsweredApiDisabled) {
  const SimProcess sim(registry);
  // This test program itself is not in the access list.
  setenv("XDG_RUNTIME_DIR", registry.runtimeDir().c_str(), 1);
  const auto directory = ax::registry::Directory::open(false);
  ASSERT_TRUE(directory);
  const auto entries = ax::registry::liveEntries(*directory);
  ASSERT_EQ(entries.size(), 1u);
  ax::Connection connection(directory->path() + "/" + entries[0].socketName);
  const auto answer = connection.send({0, wire::Operation::copyAttribute, wire::kApplicationElement, "AXWindows", {}});
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(answer.status, ax::status::apiDisabled);
}

TEST_F(FaultsTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const SimProcess sim(registry);
  setenv("XDG_RUNTIME_DIR", registry.runtimeDir().c_str(), 1);
  const auto directory = ax::registry::Directory::open(false);
  unsetenv("XDG_RUNTIME_DIR");
  const std::string socketPath = directory->path() + "/" + ax::registry::liveEntries(*directory)[0].socketName;
  // Even with the directory opened up, the browser hangs up on another user.
  chmod(directory->path().c_str(), 0711);
  chmod(socketPath.c_str(), 0777);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    ax::Connection connection(socketPath);
    const auto answer = connection.send({0, wire::Operation::copyAttribute, wire::kApplicationElement, "AXWindows", {}});
    _exit(answer.status == ax::status::cannotComplete ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(directory->path().c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FaultsTest, ARegistryOfAnotherOwnerIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the registry to another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const SimProcess sim(registry);
  const std::string directory = registry.runtimeDir() + "/quillow-ax";
  ASSERT_EQ(chown(directory.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  expectFailure(quillow({"windows"}), 3, "notTrusted");
  ASSERT_EQ(chown(directory.c_str(), 0, 0), 0);
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

TEST_F(FaultsTest, ABrowserStoppedAndContinuedDuringAWait) {
  const SimProcess sim(registry, {"--scenario", registry.writeFile("s.json", R"({"newWindowDelayMs":600})")});
  std::thread pauser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sim.signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    sim.signal(SIGCONT);
  });
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = quillow({"new-window", "NewPersonalWindow?isDefaultProfile=true", "--timeout", "4000"});
  pauser.join();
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
