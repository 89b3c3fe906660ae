#include "cli/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace quillow {
namespace {

// What `output` writes to a descriptor, read back.
std::string written(const Json& value) {
  FILE* file = std::tmpfile();
  output(value, fileno(file));
  std::string bytes(static_cast<std::size_t>(lseek(fileno(file), 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fileno(file), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  std::fclose(file);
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
  FILE* file = std::tmpfile();
  EXPECT_THROW(output(Json{{"name", "bad \xff byte"}}, fileno(file)), Json::exception);
  EXPECT_EQ(lseek(fileno(file), 0, SEEK_END), 0);
  std::fclose(file);
}

}  // namespace
}  // namespace quillow
