#pragma once

#include "cli/options.h"
#include "commands/table.h"

namespace quillow {

// render-symbol NAME PATH: draws the named symbol at --size in --color, on --background when
// given, into a square PNG at PATH, then prints {}. Never contacts the browser.
void renderSymbolCommand(const Options& options, Context& context);

}  // namespace quillow
