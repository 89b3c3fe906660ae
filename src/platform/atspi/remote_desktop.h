#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ax/platform.h"
#include "platform/atspi/dbus.h"

// The desktop's remote-desktop portal (org.freedesktop.portal.RemoteDesktop on the session bus):
// the desktop-neutral way for a program to send keys in a Wayland session, once the user has
// consented through the desktop's own dialog. Every answer that may wait on the user comes as a
// Response signal on a request object; nothing here waits past the deadline it is given.
namespace quillow::atspi::portal {

// What the portal offers, read without asking the user anything.
struct Offer {
  std::uint32_t version = 0;  // of the interface; from 2 on it can keep a consent for later runs
  bool keyboard = false;      // it can send keys
};

// How asking for a keyboard session ended.
enum class Answer {
  granted,       // keys may go
  declined,      // the user (or the desktop) said no
  unanswered,    // still asking when the wait ended: the request was withdrawn
  tokenRefused,  // the portal refused the restore token given
  noAnswer,      // the portal did not answer a call in time
  failed,        // the portal answered a call with an error, or with what it should not
};

// Why there is no portal to talk to.
enum class Problem { none, noSessionBus, noPortal, otherUser, noAnswer };

class RemoteDesktop {
 public:
  // The session's portal, through a connection of its own to the session bus (the unix transport
  // only), and only when the process that serves the portal runs as this user; every call goes
  // to that process's unique name. Nothing, with the problem, otherwise.
  static std::unique_ptr<RemoteDesktop> connect(int timeoutMs, Problem& problem);
  // Closes the session, if one was started.
  ~RemoteDesktop();
  RemoteDesktop(const RemoteDesktop&) = delete;
  RemoteDesktop& operator=(const RemoteDesktop&) = delete;

  // The interface's version and device types; nothing when the portal does not serve the
  // interface (`answered` false when it did not answer at all).
  std::optional<Offer> offer(bool& answered);

  // Asks for a keyboard session: CreateSession, SelectDevices (the keyboard; from version 2 on,
  // with `restoreToken` where one is given and asking to keep the consent until the user
  // withdraws it), Start. Waits for each answer until `deadline`. On granted, `newToken` is the
  // token Start handed back for the next run (empty when none).
  Answer start(std::uint32_t version, const std::string& restoreToken, double deadline, std::string& newToken);

  // One key's press or release, by keysym, into the started session.
  ax::Status keysym(std::uint32_t keysym, bool pressed);

 private:
  RemoteDesktop(std::unique_ptr<Connection> bus, std::string portal, int timeoutMs)
      : bus_(std::move(bus)), portal_(std::move(portal)), timeoutMs_(timeoutMs) {}

  // A call to the portal's object; its reply or null (`error` says why).
  Message call(Message request, Error& error);
  // Sends `request`, made with a "handle_token" option of `token`, and waits until `deadline`
  // for the Response on its request object: the response code (0 granted, 1 declined, 2 other)
  // with the results, or nothing when it did not come (the request is then withdrawn) or the call
  // failed (`refused` set when the portal answered it with an InvalidArgument error, `silent`
  // when it did not answer it in time).
  struct Response {
    std::uint32_t code = 2;
    Message signal;  // holds the results
  };
  std::optional<Response> request(Message request, const std::string& token, double deadline, bool& unanswered,
                                  bool& refused, bool& silent);
  // The request object the portal makes for `token`.
  std::string requestPath(const std::string& token) const;
  void closeSession();

  std::unique_ptr<Connection> bus_;
  std::string portal_;   // the unique name of the portal's process
  int timeoutMs_;
  std::string session_;  // the session's object, once created
  bool started_ = false;
};

// The object path of the portal's request for `token` made by the client `uniqueName`: ":1.42"
// and "t" give /org/freedesktop/portal/desktop/request/1_42/t.
std::string requestPathFor(const std::string& uniqueName, const std::string& token);

}  // namespace quillow::atspi::portal
