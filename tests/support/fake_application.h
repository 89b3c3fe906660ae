#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillow::testing {

// An application of the test's own on the accessibility bus of a session, answering the
// accessibility requests quillow makes with whatever the test set up: any name (it may call
// itself "Firefox"), any tree of elements, any number of actions, answers as late as asked. It
// registers with the session's registry as applications do, serves on a thread of its own, and
// is gone from the bus with the object.
class FakeApplication {
 public:
  using NodeId = int;

  struct Node {
    std::string role = "frame";
    std::string name{};
    std::map<std::string, std::string> attributes{};  // "id", ...
    bool active = false;                            // state "active"
    std::int32_t actions = 0;                       // what it claims to offer, each named "click"
    std::vector<NodeId> children{};
    NodeId parent = 0;
  };

  // Joins the accessibility bus of the session that `environment` reaches (its
  // DBUS_SESSION_BUS_ADDRESS) as an application named `name`. Throws when it cannot.
  FakeApplication(const std::map<std::string, std::string>& environment, std::string name);
  ~FakeApplication();
  FakeApplication(const FakeApplication&) = delete;
  FakeApplication& operator=(const FakeApplication&) = delete;

  // Adds an element below `parent` (0: the application itself); set it up before `start`.
  NodeId add(NodeId parent, Node node);
  // How long each answer waits before it goes.
  void delayAnswers(int milliseconds) { delayMs_ = milliseconds; }
  // Registers with the registry, and answers from then on.
  void start();

  // How many requests it has had.
  int requests() const { return requests_; }

 private:
  static DBusHandlerResult filter(DBusConnection* connection, DBusMessage* message, void* self);
  DBusHandlerResult handle(DBusMessage* message);
  std::string pathOf(NodeId node) const;

  DBusConnection* connection_ = nullptr;
  std::string uniqueName_;
  std::vector<Node> nodes_;  // 0 is the application
  std::atomic<int> delayMs_{0};
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quillow::testing
