/*
 * Answers help and version requests with one JSON object each. The help text is assembled from the
 * command table and the flag table, so a row added to either appears without a change here. The
 * two meet in a command's synopsis, where each flag name the command lists is looked up in the
 * flag table to find its value word.
 */
#include <cctype>
#include <string>

#include "cli/output.h"
#include "commands/handlers.h"

namespace quillow {
namespace {

std::string upper(std::string_view word) {
  std::string result(word);
  // The inner cast matters: std::toupper is undefined for a negative value other than EOF, which a
  // plain char can hold.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// "--timeout MS".
std::string optionSynopsis(const Flag& flag) { return std::string(flag.name) + " " + upper(flag.value); }

const Flag* findFlag(std::string_view name) {
  for (const Flag& flag : flagTable()) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

// "quillow new-window IDENTIFIER [--bundle-id ID] [--timeout MS]".
std::string commandSynopsis(const Command& command) {
  std::string synopsis = "quillow " + std::string(command.name);
  for (const std::string_view argument : command.arguments) synopsis += " " + upper(argument);
  for (const std::string_view name : command.flags) {
    const Flag* flag = findFlag(name);
    // A flag name with no row in the flag table still appears, bare in its brackets and without a
    // value word.
    synopsis += " [" + (flag != nullptr ? optionSynopsis(*flag) : std::string(name)) + "]";
  }
  return synopsis;
}

}  // namespace

void helpCommand(const Options&, Context& context) {
  Json commands = Json::array();
  for (const Command& command : commandTable()) {
    Json entry{{"command", command.name}, {"synopsis", commandSynopsis(command)}, {"description", command.description}};
    // Commands without aliases get no "aliases" member at all, rather than an empty array.
    if (!command.aliases.empty()) {
      Json aliases = Json::array();
      for (const std::string_view alias : command.aliases) aliases.push_back(alias);
      entry["aliases"] = std::move(aliases);
    }
    commands.push_back(std::move(entry));
  }
  Json options = Json::array();
  for (const Flag& flag : flagTable()) {
    options.push_back({{"option", flag.name}, {"synopsis", optionSynopsis(flag)}, {"description", flag.description}});
  }
  output(Json{{"usage", "quillow COMMAND [ARGUMENT...] [OPTION VALUE...]"},
              {"commands", std::move(commands)},
              {"options", std::move(options)}},
         context.outputFd);
}

void versionCommand(const Options&, Context& context) {
  output(Json{{"version", QUILLOW_VERSION}}, context.outputFd);
}

}  // namespace quillow
