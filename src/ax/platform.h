#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The one interface through which the portable core reaches the accessibility platform: the
// permission check, the running-application registry, and the operations on elements. Each
// platform layer (macOS, the Linux substitute, the in-memory tree) implements it.
namespace quillow::ax {

// An accessibility status code: 0 for success, the platform's negative error codes otherwise.
using Status = std::int32_t;

namespace status {
inline constexpr Status success = 0;
inline constexpr Status failure = -25200;
inline constexpr Status illegalArgument = -25201;
inline constexpr Status invalidElement = -25202;
inline constexpr Status cannotComplete = -25204;  // no answer in time, or messaging failed
inline constexpr Status attributeUnsupported = -25205;
inline constexpr Status actionUnsupported = -25206;
inline constexpr Status notImplemented = -25208;
inline constexpr Status apiDisabled = -25211;  // the process is not trusted
inline constexpr Status noValue = -25212;
// quillow's own: text cannot be typed into the application in this session at all (no key the
// platform sends reaches its windows). A write that gives it is refused.
inline constexpr Status keysUnavailable = -25290;
}  // namespace status

class Element;

// A value of a kind the core never reads (a number, a point, ...); its text only describes it.
struct OtherValue {
  std::string description;
  friend bool operator==(const OtherValue&, const OtherValue&) = default;
};

// An attribute's value. monostate is "success without a value".
using Value = std::variant<std::monostate, std::string, bool, Element, std::vector<Element>, OtherValue>;

struct AttributeValue;

// One platform's handle to one element of another application. Implementations own the
// platform's reference and release it in their destructor.
class ElementHandle {
 public:
  virtual ~ElementHandle() = default;

  // Copies an attribute's value into `value`; the status tells whether it was read.
  virtual Status copyAttributeValue(std::string_view name, Value& value) const = 0;
  // Copies several attributes' values in one message: on success, `values` holds one entry per
  // name, in order, each with its own status. A failure status is the whole message's.
  virtual Status copyMultipleAttributeValues(std::span<const std::string_view> names,
                                             std::vector<AttributeValue>& values) const = 0;
  // Writes an attribute (text or Boolean).
  virtual Status setAttributeValue(std::string_view name, const Value& value) const = 0;
  // Performs an action such as "AXPress".
  virtual Status performAction(std::string_view action) const = 0;
  // Sets how long requests through this element wait for the application's answer.
  virtual Status setMessagingTimeout(float seconds) const = 0;
  // True when both handles stand for the same element.
  virtual bool isSame(const ElementHandle& other) const = 0;
  // The descendants whose "AXIdentifier" is `identifier`, in pre-order, found in one message.
  // notImplemented where the platform cannot search so, or cannot be sure to give all of them;
  // the caller then walks the tree.
  virtual Status copyDescendantsWithIdentifier(std::string_view identifier, std::vector<Element>& found) const;
};

// An element, shared: copies refer to the same platform handle, which is released when the last
// copy goes. Equality is the platform's identity of elements.
class Element {
 public:
  explicit Element(std::shared_ptr<const ElementHandle> handle) : handle_(std::move(handle)) {}

  Status copyAttributeValue(std::string_view name, Value& value) const {
    return handle_->copyAttributeValue(name, value);
  }
  Status copyMultipleAttributeValues(std::span<const std::string_view> names,
                                     std::vector<AttributeValue>& values) const {
    return handle_->copyMultipleAttributeValues(names, values);
  }
  Status setAttributeValue(std::string_view name, const Value& value) const {
    return handle_->setAttributeValue(name, value);
  }
  Status performAction(std::string_view action) const { return handle_->performAction(action); }
  Status setMessagingTimeout(float seconds) const { return handle_->setMessagingTimeout(seconds); }
  Status copyDescendantsWithIdentifier(std::string_view identifier, std::vector<Element>& found) const {
    return handle_->copyDescendantsWithIdentifier(identifier, found);
  }

  const ElementHandle& handle() const { return *handle_; }

  friend bool operator==(const Element& a, const Element& b) {
    return a.handle_ == b.handle_ || a.handle_->isSame(*b.handle_);
  }

 private:
  std::shared_ptr<const ElementHandle> handle_;  // never null
};

inline Status ElementHandle::copyDescendantsWithIdentifier(std::string_view, std::vector<Element>&) const {
  return status::notImplemented;
}

// One attribute's outcome within a read of several attributes.
struct AttributeValue {
  Status status = status::success;
  Value value;
};

// One running instance of an application.
struct RunningApplication {
  std::int32_t processIdentifier = -1;
  // The name the application publishes for itself where the platform tells it ("Firefox" on the
  // accessibility bus); empty where it does not (macOS, the substitute).
  std::string name{};
  // True when the platform found it by that name alone, which any other application may give
  // itself too: then two instances cannot be told apart, and neither is taken for the browser.
  bool foundByName = false;
};

// Why this process may not control an application: a short name of the problem (the one doctor
// reports) and one sentence that tells a person what to do about it.
struct TrustProblem {
  std::string problem;
  std::string hint;
};

// Whether text can be typed into an application's fields, where a platform puts text there with
// key events, which go to whatever holds the keyboard.
struct Typing {
  bool typesKeys = false;              // false: the platform writes text without keys
  std::string route{};                 // how the keys go ("registry": the accessibility registry's;
                                       // "portal": the desktop's remote-desktop portal)
  std::optional<TrustProblem> problem; // why no key would reach the application; nothing when they would
  std::uint32_t version = 0;           // the version of the route's interface, where it has one
  // Where the desktop asks the user before keys go: "stored" (the user's consent is kept),
  // "askOnce" (asked at the next run, then kept), "askEveryRun"; empty where nobody is asked.
  std::string consent{};
};

// Why keys cannot go to an application now: the failure the run ends with, and one sentence
// that tells a person what happened and what to do.
struct KeysRefusal {
  bool timedOut = false;  // true: timedOut (the desktop still asking, or not answering); false: failed
  std::string reason;
};

// The process-wide operations of the platform.
class Platform {
 public:
  virtual ~Platform() = default;

  // True when this process may control other applications.
  virtual bool isProcessTrusted() = 0;
  // Whether this process may control the applications `bundleId` names: nothing when it may,
  // else why not. By default isProcessTrusted, with the problem "notTrusted" and trustHint.
  virtual std::optional<TrustProblem> trustFor(std::string_view bundleId) {
    (void)bundleId;
    if (isProcessTrusted()) return std::nullopt;
    return TrustProblem{"notTrusted", trustHint()};
  }
  // How text is put into the fields of the applications `bundleId` names, and whether it can be
  // now. By default without keys.
  virtual Typing typing(std::string_view bundleId) {
    (void)bundleId;
    return {};
  }
  // Takes this process's turn to type into the applications `bundleId` names, where keys go to
  // whatever holds the keyboard: waits, within the run's deadline, until no other run of this
  // user types, and keeps the turn until this process ends. False when the turn did not come in
  // time. By default there is nothing to wait for.
  virtual bool takeTypingTurn(std::string_view bundleId) {
    (void)bundleId;
    return true;
  }
  // Readies the keys for the applications `bundleId` names, where the desktop lets them go only
  // with the user's consent (a Wayland desktop asks through its own dialog): waits for the
  // answer at most `timeout` seconds, and within the run. Nothing when the keys may go. Call it
  // after takeTypingTurn, before anything is raised or focused: a dialog takes the focus while
  // it is open. By default nothing needs readying.
  virtual std::optional<KeysRefusal> readyKeys(std::string_view bundleId, double timeout) {
    (void)bundleId;
    (void)timeout;
    return std::nullopt;
  }
  // True when this platform is where the applications `bundleId` names are reached: a browser it
  // knows, or one registered with it. By default every identifier.
  virtual bool claims(std::string_view bundleId) const {
    (void)bundleId;
    return true;
  }
  // The running instances with exactly this bundle identifier, in the platform's stable order,
  // into `running`. The status is cannotComplete when the platform's registry of applications,
  // or an application that may be the one asked for, did not answer: then nothing may be
  // concluded from what `running` holds.
  virtual Status runningApplications(std::string_view bundleId, std::vector<RunningApplication>& running) = 0;
  // The root element of the application with this process identifier. Always an element; one
  // whose process is gone answers every request with an error status.
  virtual Element createApplication(std::int32_t processIdentifier) = 0;
  // Sets how long every request of this process waits for an application's answer, whatever
  // element it goes through.
  virtual void setMessagingTimeout(float seconds) = 0;
  // One sentence that tells a person how this platform grants the permission to control other
  // applications, and to whom.
  virtual std::string trustHint() const = 0;
  // One sentence that tells a person how to have an application with `bundleId` running where
  // this platform finds it; empty when this platform cannot reach such an application at all.
  virtual std::string runningHint(std::string_view bundleId) const = 0;
};

}  // namespace quillow::ax
