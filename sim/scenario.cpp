/*
 * Turns JSON text into a Scenario, or into one message for the user. parseScenario parses the text
 * and hands it to read, which rejects unknown keys first and then overwrites only the fields whose
 * keys are present, so the others keep their defaults. The small readers each fetch one value and
 * throw Invalid on a wrong type or range. The throw ends the whole read, so a half-filled Scenario
 * is never returned.
 */
#include "sim/scenario.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace quillow::sim {

// A new key needs an entry here and a branch in read(): without the entry it is refused, without
// the branch it is accepted and ignored.
const std::set<std::string> kScenarioKeys = {
    "bundleId",      "profiles", "profilesInSubmenu", "hasMenuBar",
    "hasNewTabItem", "windows",  "newWindowDelayMs",  "newTabDelayMs",
    "refuse",        "slow",     "latencyUs"};
// Kept in step with the branches in window() in the same way.
const std::set<std::string> kWindowKeys = {
    "uuid", "identifier", "tabs", "address", "hasAddressField", "hasCloseButton", "main"};
// Matched exactly, case included. The error message in read() repeats these names by hand, so both
// change together.
const std::set<std::string> kRefusable = {"raise",   "setMain",     "focus",          "setValue",
                                          "confirm", "pressNewTab", "pressNewWindow", "pressClose"};

namespace {

using Json = nlohmann::json;

// Thrown inside the reader with the message for the user.
struct Invalid {
  std::string message;
};

// Callers test contains() first, since at() throws the library's own exception for a missing key.
// The result refers into `object` and must not outlive it.
const Json& member(const Json& object, const char* key, Json::value_t type, const char* typeName) {
  const Json& value = object.at(key);
  if (value.type() != type) throw Invalid{"\"" + std::string(key) + "\" must be " + typeName};
  return value;
}

std::string text(const Json& object, const char* key) {
  return member(object, key, Json::value_t::string, "a string").get<std::string>();
}

bool flag(const Json& object, const char* key) {
  return member(object, key, Json::value_t::boolean, "true or false").get<bool>();
}

// Both bounds are inclusive, and `max` must not be negative because it is also compared as
// unsigned. A number written as 5.0 is stored as floating point and refused.
long long integer(const Json& object, const char* key, long long min, long long max) {
  const Json& value = object.at(key);
  if (!value.is_number_integer()) throw Invalid{"\"" + std::string(key) + "\" must be a whole number"};
  // Non-negative numbers are read as unsigned: compare before narrowing.
  const bool fits = value.is_number_unsigned()
                        ? value.get<unsigned long long>() <= static_cast<unsigned long long>(max)
                        : value.get<long long>() <= max;
  // The order matters: 18446744073709551615 would narrow to -1 and pass where `min` is -1, but
  // `fits` is already false for it.
  if (!fits || value.get<long long>() < min) {
    throw Invalid{"\"" + std::string(key) + "\" must be between " + std::to_string(min) + " and " +
                  std::to_string(max)};
  }
  return value.get<long long>();
}

void checkKeys(const Json& object, const std::set<std::string>& known, const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    if (!known.contains(key)) throw Invalid{"unknown key \"" + key + "\"" + where};
  }
}

BrowserTree::WindowOptions window(const Json& object) {
  if (!object.is_object()) throw Invalid{"each of \"windows\" must be an object"};
  checkKeys(object, kWindowKeys, " in a window");
  BrowserTree::WindowOptions w;
  if (object.contains("uuid")) w.uuid = text(object, "uuid");
  if (object.contains("identifier")) w.identifier = text(object, "identifier");
  if (object.contains("tabs")) w.tabs = static_cast<int>(integer(object, "tabs", 0, 1'000'000));
  if (object.contains("address")) w.address = text(object, "address");
  if (object.contains("hasAddressField")) w.hasAddressField = flag(object, "hasAddressField");
  if (object.contains("hasCloseButton")) w.hasCloseButton = flag(object, "hasCloseButton");
  if (object.contains("main")) w.main = flag(object, "main");
  return w;
}

Scenario read(const Json& object) {
  if (!object.is_object()) throw Invalid{"a scenario must be a JSON object"};
  checkKeys(object, kScenarioKeys, "");
  Scenario s;
  if (object.contains("bundleId")) s.bundleId = text(object, "bundleId");
  if (object.contains("profiles")) {
    // A given list replaces the default profiles instead of adding to them, so an empty list
    // leaves none.
    s.profiles.clear();
    for (const Json& p : member(object, "profiles", Json::value_t::array, "a list")) {
      if (!p.is_string()) throw Invalid{"each of \"profiles\" must be a string"};
      s.profiles.push_back(p.get<std::string>());
    }
  }
  if (object.contains("profilesInSubmenu")) s.menus.profilesInSubmenu = flag(object, "profilesInSubmenu");
  if (object.contains("hasMenuBar")) s.menus.hasMenuBar = flag(object, "hasMenuBar");
  if (object.contains("hasNewTabItem")) s.menus.hasNewTabItem = flag(object, "hasNewTabItem");
  if (object.contains("windows")) {
    // Likewise, an empty list means no windows, while a missing key keeps the default one.
    s.windows.clear();
    for (const Json& w : member(object, "windows", Json::value_t::array, "a list")) s.windows.push_back(window(w));
  }
  // The upper bound for every value cast to int below, so those casts lose nothing.
  constexpr long long maxDelay = std::numeric_limits<int>::max();
  if (object.contains("newWindowDelayMs")) s.newWindowDelayMs = static_cast<int>(integer(object, "newWindowDelayMs", -1, maxDelay));
  if (object.contains("newTabDelayMs")) s.newTabDelayMs = static_cast<int>(integer(object, "newTabDelayMs", -1, maxDelay));
  if (object.contains("slow")) {
    const Json& slow = member(object, "slow", Json::value_t::object, "an object");
    for (const auto& [name, value] : slow.items()) {
      // A negative number is stored as signed, so -1 fails here, as do fractions and strings.
      // Names are only checked for being non-empty: a misspelled one is accepted.
      const bool fits = value.is_number_unsigned() &&
                        value.get<unsigned long long>() <= static_cast<unsigned long long>(maxDelay);
      if (name.empty() || !fits) {
        throw Invalid{"\"slow\" must map attribute or action names to milliseconds from 0 to " +
                      std::to_string(maxDelay)};
      }
      s.slowMs[name] = static_cast<int>(value.get<long long>());
    }
  }
  if (object.contains("latencyUs")) s.latencyUs = static_cast<int>(integer(object, "latencyUs", 0, maxDelay));
  if (object.contains("refuse")) {
    for (const Json& r : member(object, "refuse", Json::value_t::array, "a list")) {
      // The type is tested first, because get() on a non-string would throw the library's message
      // instead of this one.
      if (!r.is_string() || !kRefusable.contains(r.get<std::string>())) {
        throw Invalid{"\"refuse\" may hold only raise, setMain, focus, setValue, confirm, pressNewTab, "
                      "pressNewWindow and pressClose"};
      }
      s.refuse.insert(r.get<std::string>());
    }
  }
  return s;
}

}  // namespace

std::variant<Scenario, std::string> parseScenario(std::string_view json) {
  // With exceptions turned off, malformed text gives a discarded value, which is tested before
  // anything reads it.
  const Json object = Json::parse(json, nullptr, false);
  if (object.is_discarded()) return std::string("the scenario is not valid JSON");
  try {
    return read(object);
  } catch (const Invalid& invalid) {
    return invalid.message;
  } catch (const Json::exception& error) {
    return std::string(error.what());
  }
}

}  // namespace quillow::sim
