#include "cli/output.h"

#include "cli/descriptor.h"

namespace quillow {

std::string serialize(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

void output(const Json& value, int fd) {
  const std::string bytes = serialize(value);
  writeAll(fd, bytes);
  writeAll(fd, "\n");
}

}  // namespace quillow
