#include "commands/table.h"

#include <array>
#include <cstddef>

#include "cli/failure.h"
#include "commands/render_symbol.h"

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
    Row{"render-symbol", 2, &renderSymbolCommand},  // needs no browser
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

}  // namespace quillow
