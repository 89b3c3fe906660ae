/*
 * Checks the JSON that output writes to a file descriptor: its exact bytes, the error when writing
 * fails, and that invalid text leaves nothing behind. Successful output goes to a temporary file
 * and is read back, while failures are provoked with descriptors that refuse to be written.
 */
#include "cli/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace quillow {
namespace {

// What `output` writes to a descriptor, read back.
std::string written(const Json& value) {
  FILE* file = std::tmpfile();
  output(value, fileno(file));
  // The end offset is the number of bytes written. pread then reads from offset 0 without regard
  // to the file position, which is at the end.
  std::string bytes(static_cast<std::size_t>(lseek(fileno(file), 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fileno(file), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  std::fclose(file);
  return bytes;
}

// Besides escaping, the cases fix the layout: no spaces, keys in the order given ("uuid" before
// "isMain"), slashes and non-ASCII letters left as they are.
TEST(Output, CompactFormsWithOneNewline) {
  const struct {
    Json value;
    const char* expected;
  } cases[] = {
      {Json::array(), "[]\n"},
      {Json::object(), "{}\n"},
      {Json{{"closed", true}}, "{\"closed\":true}\n"},
      {Json::array({Json{{"uuid", "A"}, {"isMain", false}}}), "[{\"uuid\":\"A\",\"isMain\":false}]\n"},
      {Json{{"path", "a/b/c"}}, "{\"path\":\"a/b/c\"}\n"},
      {Json{{"t", "q\"b\\n\nt\tc\x01"}}, "{\"t\":\"q\\\"b\\\\n\\nt\\tc\\u0001\"}\n"},
      {Json{{"profileName", "Élise – Café 日本"}}, "{\"profileName\":\"Élise – Café 日本\"}\n"},
      // What a terminal would act on is escaped, whatever else JSON allows raw; the characters
      // around it (U+00A0, U+2027, U+202A) stay as they are.
      {Json{{"t", "a\x7f\u0080\u009b[2J\u00a0\u2027\u2028\u2029\u202a"}},
       "{\"t\":\"a\\u007f\\u0080\\u009b[2J\u00a0\u2027\\u2028\\u2029\u202a\"}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.value), c.expected);
  }
}

TEST(Output, AResultThatCannotBeWrittenIsAnError) {
  int closedPipe[2];
  ASSERT_EQ(pipe(closedPipe), 0);
  // With the read end closed, a write to the other end fails with EPIPE.
  close(closedPipe[0]);
  // Each write to this device fails with ENOSPC, as on a full disk.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const struct {
    int fd;
    int error;
  } cases[] = {{full, ENOSPC}, {closedPipe[1], EPIPE}, {readOnly, EBADF}};
  // A closed pipe would raise SIGPIPE, which main ignores; so does this test.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    try {
      output(Json::array(), c.fd);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), c.error);
      // The text must name the cause once, after a fixed beginning, because the user gets to see
      // it.
      EXPECT_EQ(std::string(error.what()), std::string("cannot write the result: ") + std::strerror(c.error));
    }
  }
  // The signal setting belongs to the whole process, so it is put back for the tests that follow.
  signal(SIGPIPE, previous);
  for (int fd : {full, readOnly, closedPipe[1]}) close(fd);
}

TEST(Output, InvalidUtf8ThrowsBeforeWriting) {
  FILE* file = std::tmpfile();
  EXPECT_THROW(output(Json{{"name", "bad \xff byte"}}, fileno(file)), Json::exception);
  // A length of zero shows that the value is turned into text completely before the first byte is
  // written.
  EXPECT_EQ(lseek(fileno(file), 0, SEEK_END), 0);
  std::fclose(file);
}

}  // namespace
}  // namespace quillow
