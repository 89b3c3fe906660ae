#pragma once

#include "cli/options.h"
#include "commands/table.h"

// The command handlers. Each does all its work, then writes its one JSON result with `output`;
// any failure is thrown before anything is written, except by "doctor", whose report is the
// result also when it fails.
namespace quillow {

// [{"identifier", "profileName", "isDefaultProfile"}] of the New Window menu entries.
void newWindowMenuItemsCommand(const Options& options, Context& context);
// [{"uuid", "isMain"}] of the browser's windows.
void windowsCommand(const Options& options, Context& context);
// Presses the entry with identifier positional[0] and prints {"uuid"} of the window it opened.
void newWindowCommand(const Options& options, Context& context);
// Makes window positional[0] main and raises it; prints {}.
void raiseCommand(const Options& options, Context& context);
// Presses New Tab and waits until window positional[0] lists more tabs; prints {}.
void newTabCommand(const Options& options, Context& context);
// Puts positional[1] into the address field of window positional[0] and confirms it; prints {}.
void loadUrlCommand(const Options& options, Context& context);
// Closes window positional[0] if it is blank; prints {"closed"}.
void closeWindowIfBlankCommand(const Options& options, Context& context);
// Checks, one by one, what the browser commands rely on, with the functions they use, and
// prints {"healthy", "checks"}. Reads only: presses, writes and raises nothing. When a check is
// not ok, the report is printed all the same, then the failure of the first such check is
// thrown.
void doctorCommand(const Options& options, Context& context);
// Draws symbol positional[0] into a square PNG at positional[1]; prints {}. Never contacts the
// browser.
void renderSymbolCommand(const Options& options, Context& context);
// Prints {"usage", "commands", "options"}: the synopsis of every command and every option, from
// the command table and the options' table. Never contacts the browser.
void helpCommand(const Options& options, Context& context);
// Prints {"version"}: quillow's version, as the project's one version source names it. Never
// contacts the browser.
void versionCommand(const Options& options, Context& context);

}  // namespace quillow
