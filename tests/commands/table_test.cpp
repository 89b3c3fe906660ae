// The command table against what the shell completions and the manual page say of each command:
// its name, its description where the file carries one, its options and its positional
// arguments. A command added, renamed or given another option shows here until every file
// agrees with the table.
#include "commands/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "support/temp_dir.h"

namespace quillow {
namespace {

// What one file says of one command; what it does not say stays empty.
struct Said {
  std::vector<std::string> flags;
  std::optional<std::string> description;
  std::optional<std::size_t> positionalCount;
  std::optional<std::vector<std::string>> argumentNames;
};
using Saying = std::map<std::string, Said>;

std::string source(const std::string& path) {
  const std::string text = testing::readFile(std::string(QUILLOW_SOURCE_DIR) + "/" + path);
  EXPECT_FALSE(text.empty()) << path;
  return text;
}

// Every match of `pattern` in `text`, each as its groups (the whole match first).
std::vector<std::vector<std::string>> matches(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  std::vector<std::vector<std::string>> result;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), expression); match != std::sregex_iterator(); ++match) {
    result.emplace_back(match->begin(), match->end());
  }
  return result;
}

// The part of `text` from the first `begin` on to the next `end` after it.
std::string between(const std::string& text, const std::string& begin, const std::string& end) {
  const auto from = text.find(begin);
  if (from == std::string::npos) return {};
  const auto to = text.find(end, from + begin.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::vector<std::string> words(const std::string& text, char separator = ' ') {
  std::vector<std::string> result;
  std::string word;
  for (const char c : text + separator) {
    if (c == separator || std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) result.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return result;
}

// The names of a case arm or a condition: "a | b" or "a b".
std::vector<std::string> names(const std::string& text) {
  std::vector<std::string> result;
  for (const std::string& word : words(text)) {
    if (word != "|") result.push_back(word);
  }
  return result;
}

std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// bash: the list of commands, and a case arm per command with its positional count and options.
Saying bashSays(const std::string& text) {
  Saying said;
  for (const auto& list : matches(text, R"(local commands="([^"]*)\")")) {
    for (const std::string& name : words(list[1])) said[name];
  }
  for (const auto& arm : matches(text, R"(\n\s*([a-z-]+(?:\s*\|\s*[a-z-]+)*)\)\s*count=(\d+)\s+flags="([^"]*)\")")) {
    for (const std::string& name : names(arm[1])) {
      said[name].positionalCount = std::stoul(arm[2]);
      said[name].flags = words(arm[3]);
    }
  }
  return said;
}

// zsh: the described commands, and a case arm per command whose _arguments name its options
// (directly or through a variable set in the file) and its positional arguments ('N:...').
Saying zshSays(const std::string& text) {
  Saying said;
  for (const auto& entry : matches(between(text, "commands=(", "\n  )"), R"('([a-z-]+):([^']*)')")) {
    said[entry[1]].description = entry[2];
  }
  std::map<std::string, std::string> variables;
  for (const auto& local : matches(text, R"(local (\w+)='([^']*)')")) variables[local[1]] = local[2];
  const std::string arms = between(text, "case $command in", "esac");
  for (const auto& arm : matches(arms, R"(\n\s*([a-z-]+(?:\s*\|\s*[a-z-]+)*)\)([^;]*);;)")) {
    std::string body = arm[2];
    for (const auto& [name, value] : variables) {
      for (std::size_t at; (at = body.find("$" + name)) != std::string::npos;) body.replace(at, name.size() + 1, value);
    }
    std::vector<std::string> flags;
    for (const auto& flag : matches(body, R"((--[a-z-]+)\[)")) flags.push_back(flag[1]);
    std::size_t positional = 0;
    for (const auto& argument : matches(body, R"('(\d+):)")) {
      positional = std::max<std::size_t>(positional, std::stoul(argument[1]));
    }
    for (const std::string& name : names(arm[1])) {
      said[name].flags = flags;
      said[name].positionalCount = positional;
    }
  }
  return said;
}

// fish: a described completion per command, and each option with the commands it is offered for
// (named directly or through a list set in the file).
Saying fishSays(const std::string& text) {
  Saying said;
  for (const auto& entry : matches(text, R"(-n __quillow_needs_command -a (\S+) -d '([^']*)')")) {
    said[entry[1]].description = entry[2];
  }
  std::map<std::string, std::string> lists;
  for (const auto& list : matches(text, R"(\nset -l (\w+) ([^\n]*))")) lists[list[1]] = list[2];
  for (const auto& option : matches(text, R"(-n ["']__quillow_command_is ([^"']*)["'] -l (\S+))")) {
    std::vector<std::string> commands;
    for (const std::string& word : names(option[1])) {
      const auto list = word.starts_with("$") ? lists.find(word.substr(1)) : lists.end();
      for (const std::string& name : list != lists.end() ? names(list->second) : std::vector{word}) commands.push_back(name);
    }
    for (const std::string& name : commands) said[name].flags.push_back("--" + option[2]);
  }
  return said;
}

std::string unescapeRoff(std::string text) {
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// The manual page: a synopsis line per command with its positional arguments (.I) and its
// options, and an entry in COMMANDS (`described`).
Saying manSays(const std::string& text, std::set<std::string>& described) {
  Saying said;
  const std::string synopsis = between(text, ".SH SYNOPSIS", ".SH DESCRIPTION");
  std::size_t start = 0;
  while (start < synopsis.size()) {
    const auto end = std::min(synopsis.find("\n.br", start), synopsis.size());
    const std::string line = synopsis.substr(start, end - start);
    start = end + 4;
    const auto command = matches(line, R"(\.B quillow (\S+))");
    if (command.empty()) continue;
    Said& entry = said[unescapeRoff(command[0][1])];
    for (const auto& flag : matches(line, R"(\\-\\-([a-z\\-]+))")) entry.flags.push_back("--" + unescapeRoff(flag[1]));
    std::vector<std::string> arguments;
    for (const auto& argument : matches(line, R"(\n\.I ([^\n]*))")) {
      for (const std::string& word : words(argument[1])) arguments.push_back(unescapeRoff(word));
    }
    entry.positionalCount = arguments.size();
    entry.argumentNames = arguments;
  }
  // The entries of the section itself, not those of the lists indented within it (.RS to .RE).
  std::string commands = between(text, ".SH COMMANDS", "\n.SH ");
  for (std::size_t from; (from = commands.find("\n.RS\n")) != std::string::npos;) {
    commands.erase(from, commands.find("\n.RE\n", from) + 5 - from);
  }
  for (const auto& entry : matches(commands, R"(\.TP\n\.BI? (\S+))")) described.insert(unescapeRoff(entry[1]));
  return said;
}

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::vector<std::string> tableFlags(const Command& command) { return {command.flags.begin(), command.flags.end()}; }

std::set<std::string> tableNames() {
  std::set<std::string> result;
  for (const Command& command : commandTable()) result.emplace(command.name);
  return result;
}

std::set<std::string> namesIn(const Saying& said) {
  std::set<std::string> result;
  for (const auto& [name, entry] : said) result.insert(name);
  return result;
}

TEST(CommandTable, EveryFileSaysOfEachCommandWhatTheTableSays) {
  std::set<std::string> described;
  const struct {
    const char* file;
    Saying said;
    bool ordered;  // whether the options are listed in the table's order
  } files[] = {
      {"completions/quillow.bash", bashSays(source("completions/quillow.bash")), false},
      {"completions/_quillow", zshSays(source("completions/_quillow")), false},
      {"completions/quillow.fish", fishSays(source("completions/quillow.fish")), false},
      {"docs/man/quillow.1.in", manSays(source("docs/man/quillow.1.in"), described), true},
  };
  for (const auto& [file, said, ordered] : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(namesIn(said), tableNames());
    for (const Command& command : commandTable()) {
      SCOPED_TRACE(command.name);
      const auto found = said.find(std::string(command.name));
      if (found == said.end()) continue;
      const Said& entry = found->second;
      if (ordered) {
        EXPECT_EQ(entry.flags, tableFlags(command));
      } else {
        EXPECT_EQ(sorted(entry.flags), sorted(tableFlags(command)));
      }
      if (entry.description) {
        const std::string description(command.description);
        EXPECT_TRUE(*entry.description == description || *entry.description == capitalised(description))
            << *entry.description;
      }
      if (entry.positionalCount) {
        EXPECT_EQ(*entry.positionalCount, command.arguments.size());
      }
      if (entry.argumentNames) {
        EXPECT_EQ(*entry.argumentNames, std::vector<std::string>(command.arguments.begin(), command.arguments.end()));
      }
    }
  }
  EXPECT_EQ(described, tableNames()) << "the manual's COMMANDS section";
}

TEST(CommandTable, DescriptionsAreInTheFilesThatCarryThem) {
  // A parser that found no descriptions would pass the test above for want of any.
  for (const Saying& said : {zshSays(source("completions/_quillow")), fishSays(source("completions/quillow.fish"))}) {
    for (const auto& [name, entry] : said) EXPECT_TRUE(entry.description.has_value()) << name;
  }
}

// The option lists that do not belong to one command (the bash and fish loops that skip an
// option's value) name every option, and quillow takes each of them as an option.
TEST(CommandTable, EveryOptionIsKnownEverywhere) {
  std::set<std::string> everyFlag;
  for (const Command& command : commandTable()) everyFlag.insert(command.flags.begin(), command.flags.end());
  const auto bash = matches(source("completions/quillow.bash"), R"(\n\s*(--[a-z-]+(?:\s*\|\s*--[a-z-]+)*)\))");
  ASSERT_EQ(bash.size(), 1u);
  const auto bashFlags = names(bash[0][1]);
  EXPECT_EQ(std::set<std::string>(bashFlags.begin(), bashFlags.end()), everyFlag);
  const auto fish = matches(source("completions/quillow.fish"), R"(contains -- \$token ([^\n]*))");
  ASSERT_EQ(fish.size(), 1u);
  const auto fishFlags = words(fish[0][1]);
  EXPECT_EQ(std::set<std::string>(fishFlags.begin(), fishFlags.end()), everyFlag);
  for (const std::string& flag : everyFlag) {
    // A value every option takes: were the flag unknown, both would be positional.
    const std::string_view arguments[] = {flag, "100000"};
    EXPECT_TRUE(parseOptions(arguments).positional.empty()) << flag;
  }
}

// Each option as the flag table has it (its word, its value's name, its description) in the manual's
// OPTIONS section, in order, and in the zsh and fish completions, which describe it.
TEST(CommandTable, EveryOptionIsDescribedAsTheFlagTableSays) {
  std::set<std::string> used;
  for (const Command& command : commandTable()) used.insert(command.flags.begin(), command.flags.end());
  std::vector<std::pair<std::string, std::string>> table;
  std::map<std::string, std::string> descriptions;
  for (const Flag& flag : flagTable()) {
    table.emplace_back(flag.name, flag.value);
    descriptions.emplace(flag.name, flag.description);
  }
  std::set<std::string> tabled;
  for (const auto& [name, value] : table) tabled.insert(name);
  EXPECT_EQ(tabled, used) << "an option in the table that no command uses, or the other way round";

  std::vector<std::pair<std::string, std::string>> manual;
  for (const auto& entry : matches(between(source("docs/man/quillow.1.in"), ".SH OPTIONS", "\n.SH "),
                                   R"re(\.TP\n\.BI (\S+) " (\S+)")re")) {
    manual.emplace_back(unescapeRoff(entry[1]), unescapeRoff(entry[2]));
  }
  EXPECT_EQ(manual, table) << "the manual's OPTIONS section";

  std::map<std::string, std::string> zsh;
  for (const auto& spec : matches(source("completions/_quillow"), R"('(--[a-z-]+)\[([^\]]*)\])")) zsh[spec[1]] = spec[2];
  EXPECT_EQ(zsh, descriptions) << "zsh";
  std::map<std::string, std::string> fish;
  for (const auto& spec : matches(source("completions/quillow.fish"), R"(-l ([a-z-]+)[^'\n]*(?:\\\n)?[^'\n]*-d '([^']*)')")) {
    fish["--" + spec[1]] = spec[2];
  }
  std::map<std::string, std::string> capitalisedDescriptions;
  for (const auto& [name, description] : descriptions) capitalisedDescriptions[name] = capitalised(description);
  EXPECT_EQ(fish, capitalisedDescriptions) << "fish";
}

// The aliases name no other command and are no option's word: a command line that starts with
// one is that command's.
TEST(CommandTable, AliasesAreUnambiguous) {
  std::set<std::string> words;
  std::size_t count = 0;
  for (const Command& command : commandTable()) {
    words.emplace(command.name);
    ++count;
    for (const std::string_view alias : command.aliases) {
      words.emplace(alias);
      ++count;
    }
  }
  for (const Flag& flag : flagTable()) {
    words.emplace(flag.name);
    ++count;
  }
  EXPECT_EQ(words.size(), count);
}

}  // namespace
}  // namespace quillow
