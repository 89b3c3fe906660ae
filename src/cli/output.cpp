#include "cli/output.h"

#include <system_error>

#include "base/write_all.h"

namespace quillow {

std::string serialize(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

void output(const Json& value, int fd) {
  const std::string bytes = serialize(value);
  int error = writeAll(fd, bytes);
  if (error == 0) error = writeAll(fd, "\n");
  // The caller reads this descriptor for the result: a lost result is a failed run.
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot write the result");
}

}  // namespace quillow
