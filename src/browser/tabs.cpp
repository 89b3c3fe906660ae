#include "browser/tabs.h"

#include "ax/attributes.h"
#include "ax/search.h"
#include "browser/identifier.h"
#include "browser/text.h"

namespace quillow {

std::vector<ax::Element> tabButtons(const ax::Element& window) {
  std::vector<ax::Element> buttons;
  for (const ax::Element& child : ax::children(window)) {
    if (!text::equal(splitIdentifier(ax::identifier(child)).name, "TabBar")) continue;
    for (const ax::Element& tab : ax::children(child)) {
      const auto subrole = ax::attribute<std::string>(tab, "AXSubrole");
      if (subrole && text::equal(*subrole, "AXTabButton")) buttons.push_back(tab);
    }
  }
  return buttons;
}

std::optional<ax::Element> addressField(const ax::Element& window) {
  return ax::findDescendant(window, 6, [](const ax::Element& element) {
    return text::equal(ax::identifier(element), "WEB_BROWSER_ADDRESS_AND_SEARCH_FIELD");
  });
}

}  // namespace quillow
