#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ax/application.h"
#include "ax/platform.h"
#include "ax/read.h"

// What every browser's interface gives the commands, and the model that says where each browser
// keeps it. The commands take one code path for every browser.
namespace quillow {

// A browser window and the UUID that names it.
struct BrowserWindow {
  ax::Element element;
  std::string uuid;  // exactly as the browser's model gives it: not validated, folded or decoded
  // Whether it is the main window, when the listing was asked to read it (absent otherwise).
  ax::Read<bool> isMain = ax::Read<bool>::absent();
};

// The windows that carry a UUID, in the browser's order, and whether that is all of them:
// `complete` is false when the list itself or a window's identity went unanswered.
struct BrowserWindows {
  std::vector<BrowserWindow> windows;
  bool complete = true;
};

// Whether a listing of windows also reads which one is main, in the same pass.
enum class WithMain { no, yes };

// A menu entry that opens a new window, for one browser profile or one kind of window.
struct NewWindowMenuItem {
  ax::Element element;       // the entry that "new-window" presses
  std::string identifier;    // the text by which "new-window" selects it
  std::string profileName;   // the profile's or the kind of window's name; may be empty
  bool isDefaultProfile;     // it opens an ordinary window of the default profile
  std::string_view action = "AXPress";  // the action that presses it
};

// A window's tabs, and whether it has a tab bar to hold them.
struct TabBar {
  bool found = false;                // the window shows a tab bar
  std::vector<ax::Element> buttons;  // its tabs, in order
};

// A control of the browser's interface and the action that works it.
struct Control {
  ax::Element element;
  std::string_view action;  // "AXPress" on Safari; "press" or "click" on Firefox

  // Performs the action; the platform's status.
  ax::Status press() const { return element.performAction(action); }
};

// Where one browser keeps what the commands use, and how the steps that its interface does its
// own way are done. Reads tell a value, absent and no answer apart (ax/read.h) and throw only
// Failure::notTrusted; the steps that act throw a Failure.
class BrowserModel {
 public:
  virtual ~BrowserModel() = default;

  // The browser's windows that carry a UUID, in the browser's order; windows without one are
  // left out.
  virtual BrowserWindows windows(const ax::Element& application, WithMain withMain) const = 0;

  // The menu bar that holds the New Window entries; absent when there is none.
  virtual ax::Read<ax::Element> menuBar(const ax::Element& application) const = 0;

  // The New Window entries of the first menu that has any, in menu order; empty when none is
  // found; no answer when any read on the way went unanswered (the list is never built from
  // part of the menus). A browser that fills a menu only when it opens may have it opened and
  // closed again, waiting at most `timeout` seconds for it to fill.
  virtual ax::Read<std::vector<NewWindowMenuItem>> newWindowMenuItems(const ax::Element& application,
                                                                       double timeout) const = 0;

  // Opens a window through the entry, as listed by newWindowMenuItems: by default presses it.
  // The status of the press; where more steps are needed, they throw a Failure.
  virtual ax::Status openWindow(const NewWindowMenuItem& entry, const ax::Element& application, double timeout) const {
    (void)application;
    (void)timeout;
    return entry.element.performAction(entry.action);
  }

  // The control that opens a new tab for `window`; without a window, that of the main window
  // (or the first). Absent when there is none.
  virtual ax::Read<Control> newTabControl(const ax::Element& application,
                                          const std::optional<ax::Element>& window) const = 0;

  // The window's tabs. No answer when any read went unanswered: a count is never taken from part
  // of the tab bar.
  virtual ax::Read<TabBar> tabBar(const ax::Element& window) const = 0;

  // The window's address field; absent when there is none.
  virtual ax::Read<ax::Element> addressField(const ax::Element& window) const = 0;

  // The control that closes the window; absent when there is none.
  virtual ax::Read<Control> closeControl(const ax::Element& window) const = 0;

  // True when an address field holding `address` shows no page: by default only when empty.
  virtual bool isBlankAddress(std::string_view address) const { return address.empty(); }

  // Makes the window the main one and brings it to the front. Throws Failure::failed when the
  // browser refuses, Failure::timedOut when it does not answer, or does not show the window as
  // main within `timeout` seconds where it does that on its own time.
  virtual void raise(const ax::Element& window, double timeout) const = 0;

  // Whether `raise` can work on the window, found without changing which window is in front;
  // nothing where it always can (the browser raises its windows itself).
  virtual std::optional<ax::Read<bool>> canRaise(const ax::Element& window) const {
    (void)window;
    return std::nullopt;
  }

  // Puts `text` into the window's address field and confirms it. Throws Failure::notFound without
  // a field, Failure::failed when the browser refuses a step, Failure::timedOut when it does not
  // answer; where the text is typed, nothing is confirmed unless the field holds exactly it.
  virtual void load(const ax::Element& window, const std::string& text, double timeout) const = 0;
};

// The model of a running application: Firefox's for the one that publishes itself as "Firefox",
// Safari's for every other.
const BrowserModel& modelFor(const ax::RunningApplication& instance);

// The browser a command works with: its application element and its model.
struct Browser {
  ax::Element application;
  const BrowserModel& model;
};

// The running browser `bundleId` names (see ax::safariApplication) with its model.
Browser openBrowser(ax::Platform& platform, std::string_view bundleId);

// The windows with whether each is main, as "windows" lists them. No answer when the list, a
// window's identity or whether it is main went unanswered: the list is never shortened.
ax::Read<std::vector<BrowserWindow>> windowsWithMain(const BrowserModel& model, const ax::Element& application);

// The element of the first window whose UUID equals `uuid`. Throws Failure::notFound when no
// window carries it, and Failure::timedOut when none was found but not every window answered.
ax::Element browserWindow(const BrowserModel& model, const ax::Element& application, std::string_view uuid);

}  // namespace quillow
