#include "cli/output.h"

#include <system_error>

#include "base/write_all.h"

namespace quillow {

std::string serialize(const Json& value) {
  const std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::strict);
  // The serialiser escapes only C0 controls. A terminal shown the result would also act on DEL,
  // on the C1 controls and on the line and paragraph separators, so those are escaped too. Every
  // byte of them lies inside a string (the rest of the form is ASCII), where the escape means the
  // same character.
  std::string inert;
  inert.reserve(dumped.size());
  const auto escape = [&](unsigned codePoint) {
    static constexpr char kHex[] = "0123456789abcdef";
    inert += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) inert += kHex[(codePoint >> shift) & 0xf];
  };
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto byte = static_cast<unsigned char>(dumped[i]);
    const auto next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0;
    const auto third = i + 2 < dumped.size() ? static_cast<unsigned char>(dumped[i + 2]) : 0;
    if (byte == 0x7f) {
      escape(0x7f);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F
      escape(next);
      i += 1;
    } else if (byte == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)) {  // U+2028, U+2029
      escape(0x2000u | (third - 0x80u));
      i += 2;
    } else {
      inert += dumped[i];
    }
  }
  return inert;
}

void output(const Json& value, int fd) {
  const std::string bytes = serialize(value);
  int error = writeAll(fd, bytes);
  if (error == 0) error = writeAll(fd, "\n");
  // The caller reads this descriptor for the result: a lost result is a failed run.
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot write the result");
}

}  // namespace quillow
