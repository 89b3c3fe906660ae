#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ax/platform.h"
#include "ax/read.h"
#include "browser/model.h"

namespace quillow {

// The entry that `element` is when its identifier (as read) is
// "New<profile>Window?isDefaultProfile=..." with a decodable profile; nothing otherwise.
std::optional<NewWindowMenuItem> newWindowMenuItem(const ax::Element& element, std::string identifier);

// The application's menu bar ("AXMenuBar"); absent when it has none.
ax::Read<ax::Element> menuBar(const ax::Element& application);

// The New Window entries of the first menu that has any, in menu order, with the entries of
// each "NewWindowSubmenuItem" at the submenu's place; empty when none is found. No answer when
// any read on the way went unanswered, or when the walk would read more than
// ax::kMaxVisitsPerSearch elements: the list is never built from part of the menus.
ax::Read<std::vector<NewWindowMenuItem>> newWindowMenuItems(const ax::Element& application);

// The menu bar's "NewTab" item, within three levels below it; absent when there is no menu bar
// or no such item.
ax::Read<ax::Element> newTabItem(const ax::Element& application);

}  // namespace quillow
