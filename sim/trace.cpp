#include "sim/trace.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/write_all.h"

namespace quillow::sim {
namespace {

using Json = nlohmann::ordered_json;

// A written value as JSON: texts and Booleans as themselves, elements by their numbers.
Json valueJson(const ax::IdValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
          return v;
        } else if constexpr (std::is_same_v<T, ax::ElementId>) {
          return Json{{"element", v.id}};
        } else if constexpr (std::is_same_v<T, std::vector<std::uint64_t>>) {
          return Json{{"elements", v}};
        } else {
          return Json{{"other", v.description}};
        }
      },
      value);
}

const char* operationName(ax::wire::Operation operation) {
  switch (operation) {
    case ax::wire::Operation::copyAttribute:
    case ax::wire::Operation::copyMultipleAttributes:
      return "read";
    case ax::wire::Operation::setAttribute:
      return "write";
    case ax::wire::Operation::performAction:
      return "perform";
  }
  return "unknown";
}

}  // namespace

std::optional<Trace> Trace::open(const std::string& path, std::string& error) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd) {
    error = "cannot write the trace " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return Trace(std::move(fd));
}

std::string Trace::line(const ax::wire::Request& request, ax::Status status) {
  Json line{{"op", operationName(request.operation)}, {"element", request.element}};
  if (request.operation == ax::wire::Operation::copyMultipleAttributes) {
    line["names"] = request.names;
  } else {
    line["name"] = request.name;
  }
  if (request.operation == ax::wire::Operation::setAttribute) line["value"] = valueJson(request.value);
  line["status"] = status;
  // Texts that are not valid UTF-8 get replacement characters: every line stays JSON.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void Trace::write(const std::string& line) const { writeAll(fd_.get(), line); }

}  // namespace quillow::sim
