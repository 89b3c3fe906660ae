#include "cli/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/failure.h"

namespace quillow {
namespace {

// Each kind of error: its exit status and its one line on standard error. Only quillow's own
// failures have statuses of their own; every other error is status 1.
TEST(ReportError, StatusAndLineForEachKindOfError) {
  const struct {
    const char* name;
    std::exception_ptr error;
    int status;
    const char* line;
  } cases[] = {
      {"a failure", std::make_exception_ptr(FailureError(Failure::usage)), 64, "quillow: usage\n"},
      {"a failure with its reason", std::make_exception_ptr(FailureError(Failure::failed, "Keys cannot reach it.")), 1,
       "quillow: failed: Keys cannot reach it.\n"},
      {"another error", std::make_exception_ptr(std::runtime_error("cannot write x: No space left on device")), 1,
       "quillow: cannot write x: No space left on device\n"},
      {"not an exception", std::make_exception_ptr(42), 1, "quillow: unknown error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(reportError(c.error, fileno(file)), c.status);
    std::string line(static_cast<std::size_t>(lseek(fileno(file), 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fileno(file), line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
    std::fclose(file);
    EXPECT_EQ(line, c.line);
  }
}

}  // namespace
}  // namespace quillow
