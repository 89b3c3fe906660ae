#include "platform/atspi/profiles.h"

#include <fcntl.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/file_descriptor.h"
#include "platform/atspi/interfaces.h"

namespace quillow::atspi {
namespace {

// Larger than any real record (a few kilobytes per profile), small enough to read whole.
constexpr off_t kMaxRecordBytes = 8 * 1024 * 1024;

// A regular file's whole content, at most `most` bytes; nothing otherwise.
std::optional<std::string> readRegularFile(const std::string& path, off_t most) {
  // Not blocking on a FIFO a peer may name.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > most) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<off_t>(content.size()) > most) return std::nullopt;
  }
  return content;
}

// The NUL-separated entries of a /proc file of the process.
std::vector<std::string> procEntries(std::uint32_t pid, const char* file) {
  std::vector<std::string> entries;
  const auto content = readRegularFile("/proc/" + std::to_string(pid) + "/" + file, 1 << 20);
  if (!content) return entries;
  for (std::size_t start = 0; start < content->size();) {
    const std::size_t end = std::min(content->find('\0', start), content->size());
    entries.push_back(content->substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// Where the process keeps its user data.
std::string userDataDirectory(std::uint32_t pid) {
  auto arguments = procEntries(pid, "cmdline");
  // Chromium sets its process title over its arguments: one text, the arguments joined by
  // spaces. Cut at every " --" then, which keeps a value with spaces whole unless it holds " --".
  if (arguments.size() == 1) {
    const std::string title = arguments.front();
    arguments.clear();
    std::size_t start = 0;
    for (std::size_t at = title.find(" --"); at != std::string::npos; at = title.find(" --", start)) {
      arguments.push_back(title.substr(start, at - start));
      start = at + 1;
    }
    arguments.push_back(title.substr(start));
  }
  std::string directory;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].starts_with("--user-data-dir=")) directory = arguments[i].substr(16);
    if (arguments[i] == "--user-data-dir" && i + 1 < arguments.size()) directory = arguments[i + 1];
  }
  if (directory.empty()) {
    std::map<std::string, std::string> environment;
    for (const std::string& entry : procEntries(pid, "environ")) {
      if (const auto equals = entry.find('='); equals != std::string::npos) {
        environment[entry.substr(0, equals)] = entry.substr(equals + 1);
      }
    }
    std::string config = environment["XDG_CONFIG_HOME"];
    if (config.empty() && !environment["HOME"].empty()) config = environment["HOME"] + "/.config";
    if (config.empty()) return {};
    directory = config + "/chromium";
  }
  if (!directory.starts_with("/")) directory = "/proc/" + std::to_string(pid) + "/cwd/" + directory;
  return directory;
}

}  // namespace

ax::Status readProfiles(Bus& bus, const ObjectRef& application, std::string& json) {
  std::uint32_t pid = 0;
  if (const ax::Status status = getConnectionProcessId(bus, application.busName, pid); status != ax::status::success) {
    return status;
  }
  const std::string directory = userDataDirectory(pid);
  if (directory.empty()) return ax::status::noValue;
  const auto record = readRegularFile(directory + "/Local State", kMaxRecordBytes);
  if (!record) return ax::status::noValue;
  const auto state = nlohmann::json::parse(*record, nullptr, false);
  if (state.is_discarded() || !state.is_object()) return ax::status::noValue;
  const auto profile = state.find("profile");
  if (profile == state.end() || !profile->is_object()) return ax::status::noValue;
  const auto cache = profile->find("info_cache");
  if (cache == profile->end() || !cache->is_object()) return ax::status::noValue;
  // The record's own order where it keeps one, then the rest.
  std::vector<std::string> folders;
  if (const auto order = profile->find("profiles_order"); order != profile->end() && order->is_array()) {
    for (const auto& folder : *order) {
      if (folder.is_string() && cache->contains(folder.get<std::string>())) folders.push_back(folder.get<std::string>());
    }
  }
  for (const auto& [folder, entry] : cache->items()) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  nlohmann::json profiles = nlohmann::json::array();
  for (const std::string& folder : folders) {
    const auto& entry = (*cache)[folder];
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) continue;
    profiles.push_back({{"folder", folder}, {"name", entry["name"]}});
  }
  json = profiles.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return ax::status::success;
}

}  // namespace quillow::atspi
