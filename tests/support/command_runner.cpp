#include "support/command_runner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <span>

#include "cli/failure.h"
#include "cli/options.h"
#include "commands/table.h"

namespace quillow::testing {

CommandResult runCommand(ax::Platform& platform, const std::vector<std::string_view>& commandLine) {
  const int fd = memfd_create("stdout", 0);
  CommandResult result;
  try {
    const Options options = parseOptions(std::span(commandLine).subspan(1));
    Context context{platform, fd};
    run(commandLine.front(), options, context);
  } catch (const FailureError& failure) {
    result.status = static_cast<int>(failure.failure());
  } catch (const std::exception&) {
    result.status = 1;
  }
  result.out.resize(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
  if (pread(fd, result.out.data(), result.out.size(), 0) < 0) result.out.clear();
  close(fd);
  return result;
}

}  // namespace quillow::testing
