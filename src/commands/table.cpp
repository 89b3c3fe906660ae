#include "commands/table.h"

#include <array>

#include "base/failure.h"
#include "commands/handlers.h"

namespace quillow {
namespace {

constexpr std::string_view kBrowserFlags[] = {"--bundle-id"};
constexpr std::string_view kWaitingFlags[] = {"--bundle-id", "--timeout"};
constexpr std::string_view kRenderFlags[] = {"--size", "--color", "--background"};

// Rows are tested in order.
constexpr std::array kCommandTable{
    Command{"new-window-menu-items", 0, "list the New Window menu entries", kBrowserFlags,
            newWindowMenuItemsCommand},
    Command{"windows", 0, "list the browser windows with their UUIDs", kBrowserFlags, windowsCommand},
    Command{"new-window", 1, "open a window for a profile and print its UUID", kWaitingFlags, newWindowCommand},
    Command{"raise", 1, "bring a window to the front", kBrowserFlags, raiseCommand},
    Command{"new-tab", 1, "open a new tab and wait for it", kWaitingFlags, newTabCommand},
    Command{"load-url", 2, "put a text into a window address field and confirm it", kBrowserFlags,
            loadUrlCommand},
    Command{"close-window-if-blank", 1, "close a window if it is blank", kBrowserFlags, closeWindowIfBlankCommand},
    Command{"render-symbol", 2, "draw a symbol into a PNG file", kRenderFlags, renderSymbolCommand},
    Command{"doctor", 0, "check that quillow can work with the browser", kBrowserFlags, doctorCommand},
};

}  // namespace

std::span<const Command> commandTable() { return kCommandTable; }

void run(std::string_view command, const Options& options, Context& context) {
  for (const Command& row : kCommandTable) {
    if (row.name == command && row.positionalCount == options.positional.size()) {
      row.handler(options, context);
      return;
    }
  }
  fail(Failure::usage);
}

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const Command& row : kCommandTable) names.push_back(row.name);
  return names;
}

}  // namespace quillow
