#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ax/platform.h"

namespace quillow {

// A menu entry that opens a new window for one browser profile.
struct NewWindowMenuItem {
  ax::Element element;       // the entry that "new-window" presses
  std::string identifier;    // the whole identifier as read, query included
  std::string profileName;   // between "New" and "Window", percent-decoded; may be empty
  bool isDefaultProfile;     // the query's "isDefaultProfile" is exactly "true"
};

// The entry read from `element` when its identifier is "New<profile>Window?isDefaultProfile=..."
// with a decodable profile; nothing otherwise.
std::optional<NewWindowMenuItem> newWindowMenuItem(const ax::Element& element);

// The New Window entries of the first menu that has any, in menu order, with the entries of
// each "NewWindowSubmenuItem" at the submenu's place. Never fails; empty when none is found.
std::vector<NewWindowMenuItem> newWindowMenuItems(const ax::Element& application);

}  // namespace quillow
