/*
 * Finds the New Window entries and the New Tab item in the application's menu bar. The entry
 * search goes down from bar to menu bar item to menu to item, with collectEntries going one
 * submenu further, and hands each identifier it has read to newWindowMenuItem for the test. An
 * unanswered read at any level ends the search with no answer, whereas an absent menu bar or an
 * element that does not match is an ordinary result.
 */
#include "browser/safari/menu.h"

#include "ax/attributes.h"
#include "ax/search.h"
#include "ax/visit_budget.h"
#include "browser/safari/identifier.h"
#include "browser/text.h"

namespace quillow {
namespace {

constexpr std::string_view kPrefix = "New";
constexpr std::string_view kSuffix = "Window";

// The text between the leading "New" and the trailing "Window", cut on whole characters.
std::string_view profilePart(std::string_view name) {
  const auto characters = text::characters(name);
  const std::size_t first = text::characters(kPrefix).size();
  const std::size_t last = text::characters(kSuffix).size();
  if (characters.size() < first + last) return {};
  // Offsets are in bytes though the counting is in characters, so a profile with multi-byte
  // characters is cut whole. For "NewHomeWindow" they are 3 and 7, which leaves "Home".
  const std::size_t begin = static_cast<std::size_t>(characters[first - 1].end() - name.begin());
  const std::size_t end = static_cast<std::size_t>(characters[characters.size() - last].begin() - name.begin());
  return begin < end ? name.substr(begin, end - begin) : std::string_view{};
}

using Entries = std::vector<NewWindowMenuItem>;

// Adds the entries that `element` stands for (a submenu item, or a candidate entry) to
// `entries`; false when a read went unanswered.
bool collectEntries(const ax::Element& element, Entries& entries) {
  auto id = ax::identifier(element);
  // Entries added before a false return stay in the vector; the caller must discard it, as
  // newWindowMenuItems does.
  if (!id.answered()) return false;
  if (!text::equal(*id, "NewWindowSubmenuItem")) {
    if (auto entry = newWindowMenuItem(element, *std::move(id))) entries.push_back(*std::move(entry));
    return true;
  }
  const auto submenus = ax::children(element);
  if (!submenus.answered()) return false;
  for (const ax::Element& submenu : *submenus) {
    const auto candidates = ax::children(submenu);
    if (!candidates.answered()) return false;
    for (const ax::Element& candidate : *candidates) {
      auto candidateId = ax::identifier(candidate);
      if (!candidateId.answered()) return false;
      // A candidate is tested directly and not through collectEntries, so submenus inside a
      // submenu are not followed.
      if (auto entry = newWindowMenuItem(candidate, *std::move(candidateId))) entries.push_back(*std::move(entry));
    }
  }
  return true;
}

}  // namespace

std::optional<NewWindowMenuItem> newWindowMenuItem(const ax::Element& element, std::string identifier) {
  const SplitIdentifier split = splitIdentifier(identifier);
  if (!text::hasPrefix(split.name, kPrefix) || !text::hasSuffix(split.name, kSuffix)) return std::nullopt;
  const std::string* isDefault = split.query.find("isDefaultProfile");
  // The key must be present, whatever its value: "NewWindow?isDefaultProfile=false" is an entry
  // with an empty profile name, but plain "NewWindow" is none.
  if (isDefault == nullptr) return std::nullopt;
  auto profileName = percentDecode(profilePart(split.name));
  if (!profileName) return std::nullopt;
  const bool isDefaultProfile = text::equal(*isDefault, "true");
  // The identifier can be moved here because the split holds its own copies of the name and the
  // query.
  return NewWindowMenuItem{element, std::move(identifier), *std::move(profileName), isDefaultProfile};
}

ax::Read<ax::Element> menuBar(const ax::Element& application) {
  return ax::elementAttribute(application, "AXMenuBar");
}

ax::Read<Entries> newWindowMenuItems(const ax::Element& application) {
  // A search through the menus: on a tree of any width it ends within the budget.
  const ax::VisitBudget budget(ax::kMaxVisitsPerSearch);
  const auto noAnswer = ax::Read<Entries>::noAnswer;
  const auto bar = menuBar(application);
  if (!bar.answered()) return noAnswer();
  // The order of the two tests matters: past the first, an empty bar means the application has
  // none, which is an empty list and not a missing answer.
  if (!bar) return Entries{};
  const auto menuBarItems = ax::children(*bar);
  if (!menuBarItems.answered()) return noAnswer();
  for (const ax::Element& menuBarItem : *menuBarItems) {
    const auto menus = ax::children(menuBarItem);
    if (!menus.answered()) return noAnswer();
    for (const ax::Element& menu : *menus) {
      const auto items = ax::children(menu);
      if (!items.answered()) return noAnswer();
      // Started afresh for each menu, so the result never mixes entries of two menus.
      Entries entries;
      for (const ax::Element& item : *items) {
        if (!collectEntries(item, entries)) return noAnswer();
      }
      // Later menus are not read, so one that would not answer cannot spoil a list already found.
      if (!entries.empty()) return entries;
    }
  }
  return Entries{};
}

ax::Read<ax::Element> newTabItem(const ax::Element& application) {
  const auto bar = menuBar(application);
  // Passes on both absent and no answer unchanged, as the two results have the same type.
  if (!bar) return bar;
  // Three levels reach menu bar item, menu and item, so a "NewTab" inside a submenu would not be
  // found.
  return ax::findDescendant(*bar, 3, [](std::string_view identifier) { return text::equal(identifier, "NewTab"); });
}

}  // namespace quillow
