#include "commands/table.h"

#include <array>
#include <cstddef>

#include "base/failure.h"
#include "commands/handlers.h"

namespace quillow {
namespace {

using Handler = void (*)(const Options&, Context&);

struct Row {
  std::string_view command;
  std::size_t positionalCount;
  Handler handler;
};

// Rows are tested in order; no two share a name.
constexpr std::array kCommandTable{
    Row{"new-window-menu-items", 0, newWindowMenuItemsCommand},
    Row{"windows", 0, windowsCommand},
    Row{"new-window", 1, newWindowCommand},
    Row{"raise", 1, raiseCommand},
    Row{"new-tab", 1, newTabCommand},
    Row{"load-url", 2, loadUrlCommand},
    Row{"close-window-if-blank", 1, closeWindowIfBlankCommand},
    Row{"render-symbol", 2, renderSymbolCommand},
    Row{"doctor", 0, doctorCommand},
};

}  // namespace

void run(std::string_view command, const Options& options, Context& context) {
  for (const Row& row : kCommandTable) {
    if (row.command == command && row.positionalCount == options.positional.size()) {
      row.handler(options, context);
      return;
    }
  }
  fail(Failure::usage);
}

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> names;
  for (const Row& row : kCommandTable) names.push_back(row.command);
  return names;
}

}  // namespace quillow
