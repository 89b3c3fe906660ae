/*
 * Walks from the application's menu bar through its items and their menus, and stops at the first
 * menu that yields a New Window entry. An element is recognised by its identifier alone: the name
 * must start and end with fixed words, the query must hold "isDefaultProfile", and the text in
 * between must decode. Elements that fail a test are passed over, so the caller sees a shorter or
 * empty list and no error.
 */
#include "browser/menu.h"

#include "ax/attributes.h"
#include "browser/identifier.h"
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
  // Without this return a short name would make the unsigned subtraction below wrap and index
  // outside the vector.
  if (characters.size() < first + last) return {};
  const std::size_t begin = static_cast<std::size_t>(characters[first - 1].end() - name.begin());
  const std::size_t end = static_cast<std::size_t>(characters[characters.size() - last].begin() - name.begin());
  // "NewWorkWindow" has 13 characters, so begin is 3, end is 7 and the result is "Work"; for
  // "NewWindow" both are 3 and the result is empty.
  return begin < end ? name.substr(begin, end - begin) : std::string_view{};
}

// Adds the entries of `item` (a submenu item or a candidate entry) to `entries`.
void collectEntries(const ax::Element& item, std::vector<NewWindowMenuItem>& entries) {
  if (!text::equal(ax::identifier(item), "NewWindowSubmenuItem")) {
    if (auto entry = newWindowMenuItem(item)) entries.push_back(*std::move(entry));
    return;
  }
  // Submenus are opened one level deep: a submenu item nested among the candidates is tested as an
  // entry itself, not walked.
  for (const ax::Element& submenu : ax::children(item)) {
    for (const ax::Element& candidate : ax::children(submenu)) {
      if (auto entry = newWindowMenuItem(candidate)) entries.push_back(*std::move(entry));
    }
  }
}

}  // namespace

std::optional<NewWindowMenuItem> newWindowMenuItem(const ax::Element& element) {
  std::string identifier = ax::identifier(element);
  const SplitIdentifier split = splitIdentifier(identifier);
  if (!text::hasPrefix(split.name, kPrefix) || !text::hasSuffix(split.name, kSuffix)) return std::nullopt;
  const std::string* isDefault = split.query.find("isDefaultProfile");
  if (isDefault == nullptr) return std::nullopt;
  auto profileName = percentDecode(profilePart(split.name));
  if (!profileName) return std::nullopt;
  return NewWindowMenuItem{element, std::move(identifier), *std::move(profileName),
                           text::equal(*isDefault, "true")};
}

std::vector<NewWindowMenuItem> newWindowMenuItems(const ax::Element& application) {
  const auto menuBar = ax::elementAttribute(application, "AXMenuBar");
  if (!menuBar) return {};
  for (const ax::Element& menuBarItem : ax::children(*menuBar)) {
    for (const ax::Element& menu : ax::children(menuBarItem)) {
      std::vector<NewWindowMenuItem> entries;
      for (const ax::Element& item : ax::children(menu)) collectEntries(item, entries);
      if (!entries.empty()) return entries;
    }
  }
  return {};
}

}  // namespace quillow
