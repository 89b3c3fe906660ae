#include "sim/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>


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
  const std::string cannot = "cannot write the trace " + path + ": ";
  // What is there is looked at before it is opened: opening a FIFO to write would wait for a
  // reader, and opening a device may act on it.
  struct stat there {};
  if (stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode)) {
    error = cannot + "not a regular file";
    return std::nullopt;
  }
  // Without blocking, should a FIFO take the file's place meanwhile; it is then refused below.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd) {
    error = cannot + std::strerror(errno);
    return std::nullopt;
  }
  // The descriptor written to is the one checked.
  if (fstat(fd.get(), &there) != 0 || !S_ISREG(there.st_mode)) {
    error = cannot + "not a regular file";
    return std::nullopt;
  }
  return Trace(std::move(fd), path);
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

void Trace::write(const std::string& line) {
  if (!fd_) return;
  // One write: a regular file takes a line whole, unless it has no room for it.
  const ssize_t written = ::write(fd_.get(), line.data(), line.size());
  if (written == static_cast<ssize_t>(line.size())) return;
  const int reason = written < 0 ? errno : ENOSPC;
  if (written > 0) {
    // The part written comes off again, so that the lines after it stay whole.
    const off_t end = lseek(fd_.get(), 0, SEEK_END);
    if (end >= written) static_cast<void>(ftruncate(fd_.get(), end - written));
  }
  if (dropped_++ == 0) {
    std::fprintf(stderr, "quillow-sim: cannot write the trace %s: %s; lines that cannot be written are dropped\n",
                 path_.c_str(), std::strerror(reason));
  }
}

}  // namespace quillow::sim
