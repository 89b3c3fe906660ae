// The JSON writer, fed result trees built from the input: what it writes parses back to the
// same tree, and a text that is not UTF-8 is refused before anything is written.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"

#include "browser/text.h"
#include "cli/output.h"

using namespace quillow;

namespace {

// Builds a tree from the input: each byte picks what comes next.
class TreeBuilder {
 public:
  TreeBuilder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  Json value(int depth) {
    const std::uint8_t op = next();
    switch (depth > 8 ? op % 3 : op % 5) {
      case 0: return text();
      case 1: return (op & 0x80) != 0;
      case 2: return text();
      case 3: {
        Json array = Json::array();
        for (int n = next() % 4; n > 0; --n) array.push_back(value(depth + 1));
        return array;
      }
      default: {
        Json object = Json::object();
        for (int n = next() % 4; n > 0; --n) object[text()] = value(depth + 1);
        return object;
      }
    }
  }

 private:
  std::uint8_t next() { return offset_ < size_ ? data_[offset_++] : 0; }
  std::string text() {
    std::string s;
    for (int n = next() % 12; n > 0 && offset_ < size_; --n) s.push_back(static_cast<char>(next()));
    return s;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// True when every text and key of the tree is valid UTF-8.
bool allUtf8(const Json& value) {
  if (value.is_string()) return text::isValidUtf8(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const Json& item : value) {
      if (!allUtf8(item)) return false;
    }
  }
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (!text::isValidUtf8(key) || !allUtf8(item)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TreeBuilder builder(data, size);
  const Json tree = Json::array({builder.value(0)});
  const bool utf8 = allUtf8(tree);
  FILE* file = std::tmpfile();
  const int fd = fileno(file);
  try {
    output(tree, fd);
    check(utf8, "only UTF-8 is written");
    std::string written(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    check(pread(fd, written.data(), written.size(), 0) == static_cast<ssize_t>(written.size()), "read back");
    check(!written.empty() && written.back() == '\n', "one newline ends the output");
    written.pop_back();
    check(written.find('\n') == std::string::npos, "compact: one line");
    check(Json::parse(written) == tree, "the output parses back to the tree");
  } catch (const Json::exception&) {
    check(!utf8, "only text that is not UTF-8 is refused");
    check(lseek(fd, 0, SEEK_END) == 0, "nothing is written when refused");
  }
  std::fclose(file);
  return 0;
}
