/*
 * Runs a command line inside the test process, with its standard output and error directed to two
 * temporary files that are read back once it returns.
 */
#include "support/command_runner.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "cli/entry.h"

namespace quillow::testing {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File temporaryFile() {
  // The system deletes such a file when it is closed, so nothing is left to clean up.
  File file(std::tmpfile(), &std::fclose);
  if (!file) throw std::runtime_error("no temporary file");
  return file;
}

std::string contents(FILE* file) {
  const int fd = fileno(file);
  // The end offset is the size. pread then reads from offset 0 wherever the command left the file
  // position, and an empty file gives an empty string.
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) throw std::runtime_error("cannot read back a temporary file");
  std::string text(static_cast<std::size_t>(size), '\0');
  if (pread(fd, text.data(), text.size(), 0) != size) throw std::runtime_error("cannot read back a temporary file");
  return text;
}

}  // namespace

Outcome runCommand(ax::Platform& platform, const std::vector<std::string_view>& commandLine) {
  const File out = temporaryFile();
  const File err = temporaryFile();
  Outcome result;
  result.status = runCommandLine(commandLine, [&]() -> ax::Platform& { return platform; }, fileno(out.get()),
                                 fileno(err.get()));
  result.out = contents(out.get());
  result.err = contents(err.get());
  return result;
}

}  // namespace quillow::testing
