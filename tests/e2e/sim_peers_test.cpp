// The simulated browser against hostile peers on its socket: it keeps serving everyone, stays
// bounded in descriptors, processor time and memory, and answers as granted only the process
// that was granted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "base/file_descriptor.h"
#include "platform/sim/connection.h"
#include "platform/sim/registry.h"
#include "platform/sim/wire.h"
#include "sim/simulated_browser.h"
#include "support/raw_peer.h"
#include "support/sim_process.h"
#include "support/unix_socket.h"

namespace quillow {
namespace {

using Json = nlohmann::json;
using testing::Outcome;
using testing::RawPeer;
using testing::Registry;
using testing::SimProcess;
using testing::secondsSince;
namespace wire = ax::wire;

std::string readRequest(std::uint64_t element, const std::string& name) {
  return wire::encodeRequest(wire::Request{1, wire::Operation::copyAttribute, element, name, {}});
}

class SimPeersTest : public ::testing::Test {
 protected:
  SimPeersTest() { registry.grant(); }
  Outcome quillow(std::vector<std::string> arguments) const { return registry.quillow(arguments); }
  std::string scenario(const std::string& json) const { return registry.writeFile("scenario.json", json); }
  Registry registry;
};

constexpr const char* kOneWindow = R"({"windows":[{"uuid":"A","main":true}]})";

// A peer that sends requests without pause and reads the answers slowly.
class SlowReader {
 public:
  explicit SlowReader(const std::string& path) : peer_(path) {
    writer_ = std::thread([this] {
      std::string batch;
      for (int i = 0; i < 1000; ++i) batch += readRequest(wire::kApplicationElement, "AXWindows");
      while (!stop_ && peer_.send(batch)) {
      }
      dropped_ = !stop_;
    });
    reader_ = std::thread([this] {
      while (!stop_) {
        char buffer[4096];
        const ssize_t n = recv(peer_.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return;
        if (n > 0) answered_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // how slowly it reads
      }
    });
  }
  ~SlowReader() {
    stop_ = true;
    shutdown(peer_.fd(), SHUT_RDWR);
    writer_.join();
    reader_.join();
  }
  // True once the browser has hung up on it.
  bool dropped() const { return dropped_; }
  // True once it has read an answer: the browser is busy with it.
  bool answered() const { return answered_; }

 private:
  RawPeer peer_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropped_{false};
  std::atomic<bool> answered_{false};
  std::thread writer_;
  std::thread reader_;
};

TEST_F(SimPeersTest, ASlowReaderStallsNoOneAndIsDropped) {
  registry.grant(ax::registry::ownExecutable());
  SimProcess sim(registry, {"--scenario", scenario(kOneWindow)});
  {
    const SlowReader hog(sim.socketPath());
    ASSERT_TRUE(testing::waitUntil([&] { return hog.answered(); }));
    const Outcome windows = quillow({"windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.out, "[{\"uuid\":\"A\",\"isMain\":true}]\n");
    EXPECT_TRUE(testing::waitUntil([&] { return hog.dropped(); })) << "over its cap of unsent answers";
  }
  // Termination comes promptly, whatever a peer is doing.
  const SlowReader hog(sim.socketPath());
  ASSERT_TRUE(testing::waitUntil([&] { return hog.answered(); }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_LT(secondsSince(start), 1.0);
}

TEST_F(SimPeersTest, PeersThatHoldAHalfRequestOrSitIdleAreDropped) {
  // Granted: a peer that is not is closed after its first answer, however active.
  registry.grant(ax::registry::ownExecutable());
  const SimProcess sim(registry, {"--scenario", scenario(kOneWindow)});
  const RawPeer idle(sim.socketPath());
  const RawPeer partial(sim.socketPath());
  const RawPeer trickle(sim.socketPath());
  const RawPeer active(sim.socketPath());
  ASSERT_TRUE(partial.send(readRequest(1, "AXWindows").substr(0, 3)));
  // Bytes of one request that keep coming, a few at a time, never completing it.
  std::atomic<bool> stop{false};
  std::thread trickling([&] {
    const std::string request = readRequest(1, "AXWindows");
    for (std::size_t i = 0; i < request.size() - 1 && !stop; ++i) {
      if (!trickle.send(request.substr(i, 1))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  });
  // A peer that asks something every second is not idle.
  std::thread asking([&] {
    while (!stop) {
      if (!active.send(readRequest(1, "AXRole"))) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  EXPECT_TRUE(partial.hungUpWithin(4.0));
  EXPECT_TRUE(trickle.hungUpWithin(1.0));
  EXPECT_TRUE(idle.hungUpWithin(5.0));
  stop = true;
  trickling.join();
  asking.join();
  EXPECT_FALSE(active.hungUpWithin(0.1));
}

TEST_F(SimPeersTest, ManyIdleConnectionsNeitherSpinNorShutOthersOut) {
  const SimProcess sim(registry, {"--scenario", scenario(kOneWindow)});
  // With few descriptors the connections run it out of them.
  const rlimit few{48, 48};
  ASSERT_EQ(prlimit(sim.pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawPeer>(sim.socketPath(), false));
  const double cpuBefore = sim.cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(sim.cpuSeconds() - cpuBefore, 0.6) << "the loop spins";
  // The longest idle make room for a client.
  const Outcome windows = quillow({"windows"});
  EXPECT_EQ(windows.status, 0) << windows.err;
  EXPECT_EQ(windows.out, "[{\"uuid\":\"A\",\"isMain\":true}]\n");
}

TEST_F(SimPeersTest, LargeRequestsOfPeersNotGrantedAreRefusedUnread) {
  // This test program is not granted.
  const SimProcess sim(registry, {"--scenario", scenario(kOneWindow)});
  const long before = sim.residentKiB();
  std::vector<std::unique_ptr<RawPeer>> peers;
  const std::string chunk(1024 * 1024, 'x');
  for (int i = 0; i < 8; ++i) {
    peers.push_back(std::make_unique<RawPeer>(sim.socketPath()));
    EXPECT_TRUE(peers.back()->send(std::string("\x00\x00\xf0\x00", 4)));  // 15 MiB to come
    for (int mib = 0; mib < 8 && peers.back()->send(chunk); ++mib) {
    }
  }
  for (const auto& peer : peers) EXPECT_TRUE(peer->hungUpWithin(3.0));
  EXPECT_LT(sim.residentKiB() - before, 16 * 1024);
}

// The request a granted client makes, through the substitute platform's connection.
class GrantedClient {
 public:
  explicit GrantedClient(const SimProcess& sim) : connection_(sim.socketPath()) { connection_.setTimeout(5.0f); }
  wire::Reply read(std::uint64_t element, const std::string& name) {
    return connection_.send({0, wire::Operation::copyAttribute, element, name, {}});
  }
  ax::Status write(std::uint64_t element, const std::string& name, ax::IdValue value) {
    return connection_.send({0, wire::Operation::setAttribute, element, name, std::move(value)}).status;
  }
  ax::Status perform(std::uint64_t element, const std::string& name) {
    return connection_.send({0, wire::Operation::performAction, element, name, {}}).status;
  }
  std::vector<std::uint64_t> list(std::uint64_t element, const std::string& name) {
    auto reply = read(element, name);
    auto* ids = std::get_if<std::vector<std::uint64_t>>(&reply.value);
    return ids != nullptr ? *ids : std::vector<std::uint64_t>{};
  }
  std::uint64_t one(std::uint64_t element, const std::string& name) {
    auto reply = read(element, name);
    auto* id = std::get_if<ax::ElementId>(&reply.value);
    return id != nullptr ? id->id : 0;
  }
  // Reads several attributes in one message.
  wire::Reply several(std::uint64_t element, std::vector<std::string> names) {
    return connection_.send({0, wire::Operation::copyMultipleAttributes, element, {}, {}, std::move(names)});
  }
  bool connected() const { return connection_.connected(); }

 private:
  ax::Connection connection_;
};

TEST_F(SimPeersTest, AGrantedClientCannotRewireTheTree) {
  registry.grant(ax::registry::ownExecutable());
  const SimProcess sim(registry, {"--scenario", scenario(R"({"windows":[{"uuid":"A","main":true},{"uuid":"B"}]})")});
  GrantedClient client(sim);
  const auto windows = client.list(wire::kApplicationElement, "AXWindows");
  ASSERT_EQ(windows.size(), 2u);
  const std::uint64_t window = windows[0];
  const std::uint64_t closeButton = client.one(window, "AXCloseButton");
  const std::uint64_t menuBar = client.one(wire::kApplicationElement, "AXMenuBar");
  ASSERT_NE(closeButton, 0u);

  const struct {
    std::uint64_t element;
    const char* name;
    ax::IdValue value;
  } refused[] = {
      {window, "AXChildren", std::vector<std::uint64_t>{window}},
      {wire::kApplicationElement, "AXWindows", std::vector<std::uint64_t>{}},
      {wire::kApplicationElement, "AXMenuBar", ax::ElementId{window}},
      {window, "AXParent", ax::ElementId{window}},
      {window, "AXCloseButton", ax::ElementId{menuBar}},
      {window, "AXMain", ax::ElementId{window}},               // an element where a Boolean is kept
      {window, "AXCloseButton", std::string("text")},           // a button, whatever the value
      {window, "AXSomethingNew", std::string("a new attribute")},  // no attributes are added
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(client.write(r.element, r.name, r.value), ax::status::attributeUnsupported);
  }
  EXPECT_EQ(client.write(window, "AXMain", true), ax::status::success);  // what the browser lets be written

  EXPECT_EQ(client.list(window, "AXChildren").size(), 3u);  // tab bar, toolbar, close button
  EXPECT_EQ(client.perform(closeButton, "AXPress"), ax::status::success);
  EXPECT_EQ(client.list(wire::kApplicationElement, "AXWindows"), std::vector<std::uint64_t>{windows[1]});
}

TEST_F(SimPeersTest, AGrantedClientCannotGrowTheBrowser) {
  registry.grant(ax::registry::ownExecutable());
  // Memory freed is given back at once, also under AddressSanitizer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const SimProcess sim(registry, {"--scenario", scenario(kOneWindow)},
                       {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0"}});
  GrantedClient client(sim);
  const std::uint64_t window = client.list(wire::kApplicationElement, "AXWindows").at(0);
  const std::uint64_t toolbar = client.list(window, "AXChildren").at(1);
  const std::uint64_t group = client.list(toolbar, "AXChildren").at(0);
  const std::uint64_t field = client.list(group, "AXChildren").at(0);
  ASSERT_EQ(std::get<std::string>(client.read(field, "AXIdentifier").value), "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD");

  const long before = sim.residentKiB();
  const std::string mebibyte(1024 * 1024, 'u');
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(client.write(field, "AXValue", mebibyte + std::to_string(i)), ax::status::success);
    client.write(field, "AXName" + std::to_string(i), mebibyte);
  }
  for (int i = 0; i < 20000; ++i) client.read(field, "AXDistinct" + std::to_string(i));
  EXPECT_LT(sim.residentKiB() - before, 64 * 1024);
  EXPECT_EQ(std::get<std::string>(client.read(field, "AXValue").value), mebibyte + "99");
}

// A read of several attributes names at most 64, and its answer holds at most 1 MiB: a larger
// one is refused whole, before anything is copied, and a request naming more closes the
// connection.
TEST_F(SimPeersTest, AReadOfSeveralAttributesIsBounded) {
  registry.grant(ax::registry::ownExecutable());
  const SimProcess sim(registry, {"--scenario", scenario(R"({"windows":[{"uuid":"A","main":true,"tabs":20000}]})")});
  GrantedClient client(sim);
  const std::uint64_t window = client.list(wire::kApplicationElement, "AXWindows").at(0);
  const std::uint64_t tabBar = client.list(window, "AXChildren").at(0);
  const std::vector<std::string> roles(wire::kMaxAttributeNames, "AXRole");
  const std::vector<std::string> lists(wire::kMaxAttributeNames, "AXChildren");  // 160 KB each
  const struct {
    const char* what;
    std::uint64_t element;
    std::vector<std::string> names;
    ax::Status status;
    std::size_t values;
  } cases[] = {
      {"as many names as a read may have", wire::kApplicationElement, roles, ax::status::success, roles.size()},
      {"two large lists", tabBar, {"AXIdentifier", "AXChildren", "AXChildren"}, ax::status::success, 3},
      {"an answer over its budget", tabBar, lists, ax::status::failure, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const wire::Reply reply = client.several(c.element, c.names);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.values.size(), c.values);
  }
  std::vector<std::string> tooMany = roles;
  tooMany.push_back("AXRole");
  EXPECT_EQ(client.several(wire::kApplicationElement, tooMany).status, ax::status::cannotComplete);
  EXPECT_FALSE(client.connected()) << "the browser hung up";
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

// Granted peers that send the largest message there is, full of empty names, stall no one: each
// is hung up on as soon as its request is in, and the browser does not grow with them.
TEST_F(SimPeersTest, FloodsOfNamesStallNoOne) {
  registry.grant(ax::registry::ownExecutable());
  const char* asan = std::getenv("ASAN_OPTIONS");
  const SimProcess sim(registry, {"--scenario", scenario(kOneWindow)},
                       {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0"}});
  const long before = sim.residentKiB();
  // A read of about four million empty names: the count, then four bytes of length for each.
  const std::uint32_t count = (wire::kMaxMessage - 64) / 4;
  std::string request = wire::encodeRequest({1, wire::Operation::copyMultipleAttributes, wire::kApplicationElement});
  request.resize(request.size() - 4);
  for (int i = 0; i < 4; ++i) request += static_cast<char>(count >> (8 * i));
  request.append(std::size_t{count} * 4, '\0');
  const std::uint32_t size = static_cast<std::uint32_t>(request.size() - 4);
  for (int i = 0; i < 4; ++i) request[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));

  std::atomic<int> hungUp{0};
  std::vector<std::thread> flooders;
  for (int i = 0; i < 4; ++i) {
    flooders.emplace_back([&] {
      const RawPeer peer(sim.socketPath());
      for (std::size_t sent = 0; sent < request.size(); sent += 1024 * 1024) {
        if (!peer.send(std::string_view(request).substr(sent, 1024 * 1024))) break;
      }
      if (peer.hungUpWithin(testing::kHangSeconds)) ++hungUp;
    });
  }
  int runs = 0;
  while (runs < 3 || hungUp < 4) {
    const Outcome windows = quillow({"windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    if (++runs == 100) break;  // a hang, caught below
  }
  for (std::thread& flooder : flooders) flooder.join();
  EXPECT_EQ(hungUp, 4);
  EXPECT_LT(sim.residentKiB() - before, 160 * 1024);
}

// Strangers (peers not on the access list) that keep asking, a thousand of them, reconnecting
// whenever they are closed: a granted client still gets in and is answered, every time.
TEST_F(SimPeersTest, AThousandStrangersLeaveRoomForAGrantedClient) {
  // This test program is not granted.
  const SimProcess sim(registry, {"--scenario", scenario(kOneWindow)});
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  const std::size_t strangers = std::min<std::size_t>(1000, static_cast<std::size_t>(files.rlim_cur) - 64);
  const std::string request = readRequest(wire::kApplicationElement, "AXWindows");
  std::atomic<bool> stop{false};
  std::atomic<long> refusals{0};
  std::thread asking([&] {
    std::vector<FileDescriptor> peers(strangers);
    while (!stop) {
      const auto round = std::chrono::steady_clock::now();
      for (FileDescriptor& peer : peers) {
        char buffer[256];
        ssize_t n = 0;
        while (peer && (n = recv(peer.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0) ++refusals;
        if (peer && (n == 0 || (n < 0 && errno != EAGAIN))) peer.reset();  // closed: connect again
        if (!peer) peer.reset(testing::connectUnix(sim.socketPath(), true));
        if (peer && send(peer.get(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) peer.reset();
      }
      // Every stranger asks again 0.2 second after it last did.
      std::this_thread::sleep_until(round + std::chrono::milliseconds(200));
    }
  });
  ASSERT_TRUE(testing::waitUntil([&] { return refusals > static_cast<long>(strangers); })) << "no flood";
  for (int run = 0; run < 5; ++run) {
    const Outcome windows = quillow({"windows"});
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.out, "[{\"uuid\":\"A\",\"isMain\":true}]\n");
  }
  stop = true;
  asking.join();
}

// New Tab presses open tabs only up to the cap, like New Window presses, and a burst of them
// rewrites the state file once per batch of answers, not once per press.
TEST_F(SimPeersTest, NewTabPressesAreCappedAndTheStateIsWrittenOncePerBatch) {
  registry.grant(ax::registry::ownExecutable());
  const std::string state = registry.file("state.json");
  const int tabs = static_cast<int>(sim::kMaxTabs) - 10;
  const SimProcess sim(registry, {"--scenario", scenario(R"({"newTabDelayMs":0,"windows":[{"uuid":"A","main":true,"tabs":)" +
                                                         std::to_string(tabs) + "}]}"),
                                  "--state-file", state});
  GrantedClient client(sim);
  const std::uint64_t fileItem = client.list(client.one(wire::kApplicationElement, "AXMenuBar"), "AXChildren").at(1);
  const auto fileMenuItems = client.list(client.list(fileItem, "AXChildren").at(0), "AXChildren");
  const auto newTab = std::find_if(fileMenuItems.begin(), fileMenuItems.end(), [&](std::uint64_t item) {
    return client.read(item, "AXIdentifier").value == ax::IdValue(std::string("NewTab"));
  });
  ASSERT_NE(newTab, fileMenuItems.end());

  // Every replacement of the state file, from here on.
  const FileDescriptor watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch);
  ASSERT_GE(inotify_add_watch(watch.get(), registry.file("").c_str(), IN_MOVED_TO), 0);

  constexpr int kPresses = 2000;
  std::string burst;
  for (int i = 0; i < kPresses; ++i) {
    burst += wire::encodeRequest({static_cast<std::uint32_t>(i + 1), wire::Operation::performAction, *newTab, "AXPress"});
  }
  const RawPeer peer(sim.socketPath());
  ASSERT_TRUE(peer.send(burst));
  std::map<ax::Status, int> answered;
  wire::FrameReader reader;
  std::string payload;
  pollfd readable{peer.fd(), POLLIN, 0};
  for (int replies = 0; replies < kPresses;) {
    if (reader.next(payload) == wire::FrameReader::Next::frame) {
      const auto reply = wire::decodeReply(payload);
      ASSERT_TRUE(reply);
      ++answered[reply->status];
      ++replies;
      continue;
    }
    char buffer[65536];
    ASSERT_EQ(poll(&readable, 1, static_cast<int>(testing::kHangSeconds * 1000)), 1);
    const ssize_t n = recv(peer.fd(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    reader.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(answered, (std::map<ax::Status, int>{{ax::status::success, 10}, {ax::status::actionUnsupported, kPresses - 10}}));
  const auto tabsNow = [&] { return testing::readState(state).value(Json::json_pointer("/windows/0/tabs"), 0); };
  ASSERT_TRUE(testing::waitUntil([&] { return tabsNow() >= tabs + 10; }));
  EXPECT_EQ(quillow({"windows"}).status, 0);
  EXPECT_EQ(tabsNow(), tabs + 10);

  int replaced = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t n; (n = read(watch.get(), events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name) == "state.json") ++replaced;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  EXPECT_GE(replaced, 1);
  EXPECT_LE(replaced, 20) << "of " << kPresses << " presses";
}

// A peer's executable, named at the path it was started from.
std::string executableOf(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// Whether the simulated browser has accepted the connection of process `peer` and gone back to
// waiting: it holds a process descriptor of the peer (opened when it accepts one) and sits in
// ppoll, its only wait.
bool acceptedAndWaiting(pid_t browser, pid_t peer) {
  const std::string process = "/proc/" + std::to_string(browser);
  bool holds = false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(process + "/fdinfo", error)) {
    if (testing::readFile(entry.path()).find("\nPid:\t" + std::to_string(peer) + "\n") != std::string::npos) holds = true;
  }
  return holds && testing::readFile(process + "/syscall").starts_with(std::to_string(SYS_ppoll) + " ");
}

// Connects to the socket at `address`: only system calls, so a forked child may call it.
int connectTo(const sockaddr_un& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

bool sendDescriptor(int channel, int fd) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  return sendmsg(channel, &message, 0) == 1;
}

int receiveDescriptor(int channel) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(channel, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

// Sends one request on a connection and returns the status of its answer, or nothing.
std::optional<ax::Status> ask(int fd, const std::string& request) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return std::nullopt;
  wire::FrameReader reader;
  std::string payload;
  pollfd readable{fd, POLLIN, 0};
  while (reader.next(payload) != wire::FrameReader::Next::frame) {
    char buffer[65536];
    const ssize_t n = poll(&readable, 1, 5000) > 0 ? recv(fd, buffer, sizeof buffer, 0) : -1;
    if (n <= 0) return std::nullopt;
    reader.append(buffer, static_cast<std::size_t>(n));
  }
  const auto reply = wire::decodeReply(payload);
  if (!reply) return std::nullopt;
  return reply->status;
}

// Run as a peer helper (this test program started again, under another name, with this
// variable set): asks for the application's windows on descriptor 3 and exits with 0 when
// answered API-disabled, 1 when served, 2 without an answer.
const bool kPeerHelper = [] {
  if (std::getenv("QUILLOW_TEST_PEER_HELPER") == nullptr) return false;
  const auto status = ask(3, readRequest(wire::kApplicationElement, "AXWindows"));
  _exit(!status ? 2 : *status == ax::status::apiDisabled ? 0 : *status == ax::status::success ? 1 : 3);
}();

TEST_F(SimPeersTest, AConnectionHandedToAnotherProcessIsNotServed) {
  // A process connects, hands the connection to another (by fork or, here, by passing it)
  // and becomes the granted executable; the other then asks on it.
  char sleepPath[PATH_MAX];
  ASSERT_NE(realpath("/bin/sleep", sleepPath), nullptr);
  registry.grant(sleepPath);
  SimProcess sim(registry, {"--scenario", scenario(kOneWindow)});
  const sockaddr_un address = testing::unixAddress(sim.socketPath());
  sim.signal(SIGSTOP);  // so that it accepts only after the exec
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const pid_t connecting = fork();
  ASSERT_GE(connecting, 0);
  if (connecting == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) _exit(9);  // it ends with the test
    const int fd = connectTo(address);
    if (fd < 0 || !sendDescriptor(pair[1], fd)) _exit(10);
    execl(sleepPath, "sleep", "30", nullptr);
    _exit(11);
  }
  const int handed = receiveDescriptor(pair[0]);
  close(pair[0]);
  close(pair[1]);
  ASSERT_GE(handed, 0);
  ASSERT_TRUE(testing::waitUntil([&] { return executableOf(connecting) == sleepPath; }));
  sim.signal(SIGCONT);
  EXPECT_EQ(ask(handed, readRequest(wire::kApplicationElement, "AXWindows")), ax::status::apiDisabled);
  close(handed);
  ASSERT_EQ(kill(connecting, SIGKILL), 0);
  testing::reap(connecting);
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

TEST_F(SimPeersTest, AProcessThatExecsAfterConnectingIsCheckedAsItIsThen) {
  registry.grant(ax::registry::ownExecutable());  // this test program, but not under another name
  const SimProcess sim(registry, {"--scenario", scenario(kOneWindow)});
  const std::string otherName = registry.runtimeDir() + "/../peer-helper";
  std::error_code linked;
  std::filesystem::create_hard_link(ax::registry::ownExecutable(), otherName, linked);
  if (linked) std::filesystem::copy_file(ax::registry::ownExecutable(), otherName);
  std::filesystem::permissions(otherName, std::filesystem::perms::owner_all);
  const sockaddr_un address = testing::unixAddress(sim.socketPath());
  std::vector<std::string> environment = testing::environmentWith({{"QUILLOW_TEST_PEER_HELPER", "1"}});
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string name = "peer";
  char* const argv[] = {name.data(), nullptr};
  int go[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  const pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) _exit(9);  // it ends with the test
    const int fd = connectTo(address);
    if (fd < 0 || dup2(fd, 3) != 3) _exit(10);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(11);
    execve(otherName.c_str(), argv, envp.data());
    _exit(12);
  }
  close(go[0]);
  // Accepted while it is still the granted program, then it becomes another.
  const bool accepted = testing::waitUntil([&] { return acceptedAndWaiting(sim.pid(), peer); });
  EXPECT_TRUE(accepted) << "the browser did not accept the connection";
  EXPECT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  EXPECT_EQ(testing::reap(peer), 0) << "0: answered API-disabled, 1: served, 2: no answer";
  EXPECT_EQ(quillow({"windows"}).status, 0);
}

}  // namespace
}  // namespace quillow
