/*
 * Ties command words to the handlers that serve them. Dispatch walks the rows in order and calls
 * the handler of the first one that fits both the word and the number of positional arguments. The
 * same rows feed the listings of commands, so what is listed and what can be run stay in step.
 */
#include "commands/table.h"

#include <array>

#include "base/failure.h"
#include "commands/handlers.h"

namespace quillow {
namespace {

// The rows below keep spans into these arrays, not copies, so the arrays must have static storage,
// as they do at namespace scope.
constexpr std::string_view kBrowserFlags[] = {"--bundle-id"};
constexpr std::string_view kWaitingFlags[] = {"--bundle-id", "--timeout"};
constexpr std::string_view kRenderFlags[] = {"--size", "--color", "--background"};
constexpr std::string_view kWindow[] = {"uuid"};
constexpr std::string_view kEntry[] = {"identifier"};
constexpr std::string_view kWindowAndText[] = {"uuid", "text"};
constexpr std::string_view kSymbolAndFile[] = {"name", "path"};
constexpr std::string_view kHelpAliases[] = {"--help", "-h"};
constexpr std::string_view kVersionAliases[] = {"--version"};

// Rows are tested in order.
constexpr std::array kCommandTable{
    Command{"new-window-menu-items", {}, {}, "list the New Window menu entries", kBrowserFlags,
            newWindowMenuItemsCommand},
    Command{"windows", {}, {}, "list the browser windows with their UUIDs", kBrowserFlags, windowsCommand},
    Command{"new-window", {}, kEntry, "open a window for a profile and print its UUID", kWaitingFlags,
            newWindowCommand},
    Command{"raise", {}, kWindow, "bring a window to the front", kWaitingFlags, raiseCommand},
    Command{"new-tab", {}, kWindow, "open a new tab and wait for it", kWaitingFlags, newTabCommand},
    Command{"load-url", {}, kWindowAndText, "put a text into a window address field and confirm it",
            kWaitingFlags, loadUrlCommand},
    Command{"close-window-if-blank", {}, kWindow, "close a window if it is blank", kBrowserFlags,
            closeWindowIfBlankCommand},
    Command{"render-symbol", {}, kSymbolAndFile, "draw a symbol into a PNG file", kRenderFlags,
            renderSymbolCommand},
    Command{"doctor", {}, {}, "check that quillow can work with the browser", kBrowserFlags, doctorCommand},
    Command{"help", kHelpAliases, {}, "print a synopsis of every command and option", {}, helpCommand},
    Command{"version", kVersionAliases, {}, "print the version of quillow", {}, versionCommand},
};

// The comparison is exact and case-sensitive: "-h" finds the help row, "Help" finds none.
bool names(const Command& row, std::string_view word) {
  if (row.name == word) return true;
  for (const std::string_view alias : row.aliases) {
    if (alias == word) return true;
  }
  return false;
}

}  // namespace

// The span views a constant with static storage, so callers may keep it for the whole run.
std::span<const Command> commandTable() { return kCommandTable; }

void run(std::string_view command, const Options& options, Context& context) {
  for (const Command& row : kCommandTable) {
    // A known word with the wrong number of arguments fits no row: "raise" without its uuid has 0
    // positionals against 1 and ends in the usage failure, before its handler could index a
    // missing argument.
    if (names(row, command) && row.arguments.size() == options.positional.size()) {
      row.handler(options, context);
      return;
    }
  }
  fail(Failure::usage);
}

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  // Only primary names are collected, so "help" is listed but "--help" and "-h" are not.
  for (const Command& row : kCommandTable) names.push_back(row.name);
  return names;
}

}  // namespace quillow
