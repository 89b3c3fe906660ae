#include "support/command_runner.h"

#include <unistd.h>

#include <cstdio>
#include <span>

#include "base/failure.h"
#include "cli/options.h"
#include "commands/table.h"

namespace quillow::testing {

CommandResult runCommand(ax::Platform& platform, const std::vector<std::string_view>& commandLine) {
  FILE* file = std::tmpfile();
  const int fd = fileno(file);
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
  std::fclose(file);
  return result;
}

}  // namespace quillow::testing
