// quillow on Linux started from environments that a script, a service or an attacker may hand it:
// no session bus, one that is not there or never speaks, and addresses that would have libdbus
// start a program. Each ends with status 3 (notTrusted) within the run's deadline, doctor names
// the problem and says what to do, and no program named in an address ever runs.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/expect_failure.h"
#include "support/firefox_session.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unix_socket.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Outcome;
using testing::TempDir;

// Runs quillow for Firefox with exactly these bus variables (the others emptied, which quillow
// takes as unset).
Outcome quillow(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment) {
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "AT_SPI_BUS_ADDRESS", "QUILLOW_BUNDLE_ID"}) {
    environment.emplace(name, "");
  }
  std::vector<std::string> withBrowser = arguments;
  withBrowser.insert(withBrowser.end(), {"--bundle-id", "org.mozilla.firefox"});
  testing::RunOptions options;
  options.environment = std::move(environment);
  options.timeoutSeconds = 30;
  return testing::runProcess(QUILLOW_BINARY, withBrowser, options);
}

// The trusted check of a doctor run that ended with status 3.
Json trustedCheck(const Outcome& outcome) {
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  EXPECT_EQ(outcome.err, "quillow: notTrusted\n");
  const Json report = Json::parse(outcome.out);
  EXPECT_EQ(report.at("checks").size(), 1u) << report;
  return report.at("checks").at(0);
}

class BusEnvironmentTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Where a program started through an address would leave its mark.
  std::string marker = dir.file("ran");
  std::string program = dir.file("program.sh");

  void SetUp() override {
    testing::writeFile(program, "#!/bin/sh\ntouch " + marker + "\nsleep 5\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
};

TEST_F(BusEnvironmentTest, EachBusProblemIsNamedWithWhatToDo) {
  const std::string nowhere = dir.file("no-bus");
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* problem;
    std::vector<std::string> hintHas;
  } cases[] = {
      {"no variables", {}, "noSessionBus", {"DBUS_SESSION_BUS_ADDRESS is not set", "XDG_RUNTIME_DIR", "export"}},
      {"a runtime directory without a bus",
       {{"XDG_RUNTIME_DIR", dir.path().string()}},
       "noSessionBus",
       {"no bus socket of this user at " + dir.path().string() + "/bus"}},
      {"an address with nothing there",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere}},
       "sessionBusUnreachable",
       {"DBUS_SESSION_BUS_ADDRESS", "dbus-send --session"}},
      {"a garbage address",
       {{"DBUS_SESSION_BUS_ADDRESS", "garbage"}},
       "refusedBusAddress",
       {"DBUS_SESSION_BUS_ADDRESS", "\"garbage\"", "unix:"}},
      {"a program as the session bus",
       {{"DBUS_SESSION_BUS_ADDRESS", "unixexec:path=" + program}},
       "refusedBusAddress",
       {"DBUS_SESSION_BUS_ADDRESS", "\"unixexec\""}},
      {"a program as the second address",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere + ";unixexec:path=" + program}},
       "refusedBusAddress",
       {"\"unixexec\""}},
      {"a bus started on demand", {{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}}, "refusedBusAddress", {"\"autolaunch\""}},
      {"a program as the accessibility bus",
       {{"AT_SPI_BUS_ADDRESS", "unixexec:path=" + program}},
       "refusedBusAddress",
       {"AT_SPI_BUS_ADDRESS", "\"unixexec\""}},
      {"an accessibility bus with nothing there",
       {{"AT_SPI_BUS_ADDRESS", "unix:path=" + nowhere}},
       "noAccessibilityBus",
       {"at-spi2-core", "org.a11y.Bus.GetAddress"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json check = trustedCheck(quillow({"doctor"}, c.environment));
    EXPECT_EQ(check.at("check"), "trusted");
    EXPECT_EQ(check.at("problem"), c.problem);
    const std::string hint = check.value("hint", "");
    for (const std::string& part : c.hintHas) EXPECT_NE(hint.find(part), std::string::npos) << hint;
    // Every other command ends the same way, with the bare line.
    testing::expectFailure(quillow({"windows"}, c.environment), 3, "notTrusted");
  }
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a program named in an address ran";
}

// A socket that takes the connection and never says a word, as the session bus or as the
// accessibility bus: the run ends by its deadline.
TEST_F(BusEnvironmentTest, ASilentBusEndsTheRunByItsDeadline) {
  const std::string path = dir.file("silent");
  const int listening = testing::listenUnix(path);  // never accepts: the kernel completes the connection
  for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"}) {
    SCOPED_TRACE(variable);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = quillow({"doctor", "--timeout", "500"}, {{variable, "unix:path=" + path}});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const Json check = trustedCheck(outcome);
    EXPECT_EQ(check.at("problem"), std::string(variable) == "AT_SPI_BUS_ADDRESS" ? "noAccessibilityBus"
                                                                                 : "sessionBusUnreachable");
    // The deadline is the timeout and one request's second; the rest is a generous margin for a
    // loaded machine, far below a hang.
    EXPECT_LT(seconds, 10) << "the run waited on the silent bus";
  }
  close(listening);
}

// A session bus of the test's own (a dbus-daemon that can start no service) in `dir`, which any
// user may reach when `anyUser`.
class PrivateBus {
 public:
  PrivateBus(const TempDir& dir, bool anyUser) : address_("unix:path=" + dir.file("bus")) {
    testing::writeFile(dir.file("bus.conf"),
                       "<busconfig><type>session</type><listen>" + address_ +
                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">" +
                           (anyUser ? "<allow user=\"*\"/>" : "") +
                           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>");
    pid_ = testing::spawnProcess("/usr/bin/dbus-daemon", {"--config-file=" + dir.file("bus.conf"), "--nofork", "--nopidfile"},
                                 {}, testing::kClosedDescriptor, testing::kClosedDescriptor);
    testing::eventually([&] { return std::filesystem::exists(dir.file("bus")); }, 30);
    if (anyUser) chmod(dir.file("bus").c_str(), 0777);
  }
  ~PrivateBus() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// A program on the session bus that holds the accessibility launcher's name and gives the
// address it is told to, serving on a thread of its own.
class FakeLauncher {
 public:
  FakeLauncher(const std::string& busAddress, std::string given) : given_(std::move(given)) {
    connection_ = dbus_connection_open_private(busAddress.c_str(), nullptr);
    if (connection_ == nullptr || !dbus_bus_register(connection_, nullptr)) throw std::runtime_error("no bus");
    dbus_bus_request_name(connection_, "org.a11y.Bus", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    dbus_connection_add_filter(connection_, &FakeLauncher::filter, this, nullptr);
    thread_ = std::thread([this] {
      while (!stop_ && dbus_connection_read_write_dispatch(connection_, 50)) {
      }
    });
  }
  ~FakeLauncher() {
    stop_ = true;
    thread_.join();
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }

 private:
  static DBusHandlerResult filter(DBusConnection* connection, DBusMessage* message, void* self) {
    if (!dbus_message_is_method_call(message, "org.a11y.Bus", "GetAddress")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = dbus_message_new_method_return(message);
    const char* address = static_cast<FakeLauncher*>(self)->given_.c_str();
    dbus_message_append_args(reply, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID);
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  std::string given_;
  DBusConnection* connection_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whatever answers as the session's accessibility launcher is not followed to a program.
TEST_F(BusEnvironmentTest, ALauncherThatGivesAProgramIsRefused) {
  TempDir busDir;
  const PrivateBus bus(busDir, false);
  const FakeLauncher launcher(bus.address(), "unixexec:path=" + program);
  const Json check = trustedCheck(quillow({"doctor"}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}));
  EXPECT_EQ(check.at("problem"), "refusedBusAddress");
  EXPECT_NE(check.at("hint").get<std::string>().find("accessibility launcher"), std::string::npos) << check;
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a program named by the launcher ran";
}

// A bus that lets this user in but is run by another: quillow run as "nobody" on a bus of root.
TEST_F(BusEnvironmentTest, ABusOfAnotherUserIsNotUsed) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  TempDir busDir;
  chmod(busDir.path().c_str(), 0755);
  const PrivateBus bus(busDir, true);
  testing::RunOptions options;
  options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_RUNTIME_DIR", ""},
                         {"AT_SPI_BUS_ADDRESS", ""}, {"QUILLOW_BUNDLE_ID", ""}, {"HOME", "/"}};
  options.timeoutSeconds = 30;
  const Outcome outcome = testing::runProcess(
      "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QUILLOW_BINARY, "doctor", "--bundle-id",
                           "org.mozilla.firefox"},
      options);
  const Json check = trustedCheck(outcome);
  EXPECT_EQ(check.at("problem"), "busOfAnotherUser");
}

}  // namespace
}  // namespace quillow
