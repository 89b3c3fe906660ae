#pragma once

#include <string>
#include <string_view>

#include "ax/platform.h"

// Putting text into an address field that takes it only as typed keys (the browsers on Linux):
// the steps every such browser takes the same way.
namespace quillow {

// Why load-url fails where no typed key would reach the browser.
inline constexpr std::string_view kNoKeysReason =
    "no typed key reaches the browser in this desktop session (a Wayland session without the desktop's "
    "remote-desktop portal, or no X display): quillow doctor says what to do";


// Types `text` into `field` of `window`, which holds the focus, and confirms it with Return,
// only once the field holds exactly the text and the window is still the active one. Text that
// was typed but not confirmed is taken back (Escape), where the keys still reach the field.
// Throws Failure::failed with kNoKeysReason where no typed key reaches the browser, and
// Failure::failed for a text with a character no key types (nothing is typed then either), when
// a step is refused, or when the text does not read back; Failure::timedOut when the browser
// does not answer.
void typeAndConfirm(const ax::Element& window, const ax::Element& field, const std::string& text);

// Waits until `element`'s Boolean `name` ("AXMain", "AXFocused") reads true. Throws
// Failure::timedOut when it does not by `timeout` seconds.
void waitUntilTrue(const ax::Element& element, std::string_view name, double timeout);

// The same, without a failure: whether it read true within `seconds` (and the run).
bool becameTrue(const ax::Element& element, std::string_view name, double seconds);

}  // namespace quillow
