#include "cli/output.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quillow {
namespace {

// What `output` writes to a descriptor, read back.
std::string written(const Json& value) {
  const int fd = memfd_create("output", 0);
  output(value, fd);
  std::string bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  pread(fd, bytes.data(), bytes.size(), 0);
  close(fd);
  return bytes;
}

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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.value), c.expected);
  }
}

TEST(Output, InvalidUtf8ThrowsBeforeWriting) {
  const int fd = memfd_create("output", 0);
  EXPECT_THROW(output(Json{{"name", "bad \xff byte"}}, fd), Json::exception);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
  close(fd);
}

}  // namespace
}  // namespace quillow
