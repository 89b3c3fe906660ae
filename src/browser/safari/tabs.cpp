/*
 * Reads a window's tab bar and finds its address field by identifier. tabBar looks among the
 * window's direct children and tabButtons reduces its result to the buttons, while addressField
 * searches deeper.
 */
#include "browser/safari/tabs.h"

#include "ax/attributes.h"
#include "ax/search.h"
#include "browser/safari/identifier.h"
#include "browser/text.h"

namespace quillow {

ax::Read<TabBar> tabBar(const ax::Element& window) {
  const auto windowChildren = ax::children(window);
  if (!windowChildren.answered()) return ax::Read<TabBar>::noAnswer();
  TabBar bar;
  for (const ax::Element& child : *windowChildren) {
    const auto id = ax::identifier(child);
    if (!id.answered()) return ax::Read<TabBar>::noAnswer();
    // The query is cut off first, so "TabBar?a=b" matches as well.
    if (!text::equal(splitIdentifier(*id).name, "TabBar")) continue;
    // Set before the tabs are read, so a bar without tab buttons still counts as found.
    bar.found = true;
    const auto tabs = ax::children(child);
    if (!tabs.answered()) return ax::Read<TabBar>::noAnswer();
    for (const ax::Element& tab : *tabs) {
      const auto subrole = ax::attribute<std::string>(tab, "AXSubrole");
      if (!subrole.answered()) return ax::Read<TabBar>::noAnswer();
      // Other children of the bar, and those without a subrole, are left out of the count.
      if (subrole && text::equal(*subrole, "AXTabButton")) bar.buttons.push_back(tab);
    }
  }
  return bar;
}

ax::Read<std::vector<ax::Element>> tabButtons(const ax::Element& window) {
  auto bar = tabBar(window);
  if (!bar.answered()) return ax::Read<std::vector<ax::Element>>::noAnswer();
  return std::move(*bar).buttons;
}

ax::Read<ax::Element> addressField(const ax::Element& window) {
  // Compares the whole identifier, so here a query would prevent the match.
  return ax::findDescendant(window, 6, [](std::string_view identifier) {
    return text::equal(identifier, "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD");
  });
}

}  // namespace quillow
