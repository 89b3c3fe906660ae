/*
 * Finds a window's tab buttons and its address field by reading accessibility elements. The
 * buttons are collected two levels down, from the window's children to the children of each tab
 * bar, while the address field comes from a depth-limited search.
 */
#include "browser/tabs.h"

#include "ax/attributes.h"
#include "ax/search.h"
#include "browser/identifier.h"
#include "browser/text.h"

namespace quillow {

ax::Read<std::vector<ax::Element>> tabButtons(const ax::Element& window) {
  using Buttons = ax::Read<std::vector<ax::Element>>;
  const auto windowChildren = ax::children(window);
  if (!windowChildren.answered()) return Buttons::noAnswer();
  std::vector<ax::Element> buttons;
  for (const ax::Element& child : *windowChildren) {
    const auto id = ax::identifier(child);
    // Even an unrelated child has to answer, since it might be a tab bar whose buttons would then
    // be missing.
    if (!id.answered()) return Buttons::noAnswer();
    if (!text::equal(splitIdentifier(*id).name, "TabBar")) continue;
    const auto tabs = ax::children(child);
    if (!tabs.answered()) return Buttons::noAnswer();
    for (const ax::Element& tab : *tabs) {
      const auto subrole = ax::attribute<std::string>(tab, "AXSubrole");
      if (!subrole.answered()) return Buttons::noAnswer();
      if (subrole && text::equal(*subrole, "AXTabButton")) buttons.push_back(tab);
    }
  }
  return buttons;
}

ax::Read<ax::Element> addressField(const ax::Element& window) {
  return ax::findDescendant(window, 6, [](std::string_view identifier) {
    return text::equal(identifier, "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD");
  });
}

}  // namespace quillow
