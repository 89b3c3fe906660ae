/*
 * Compares sha1 with known digests written in hex, and nameBasedUuid with a known UUID. It then
 * checks that equal input gives an equal UUID and that another name or another namespace gives a
 * different one.
 */
#include "base/name_uuid.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quillow {
namespace {

std::string hex(const std::array<std::uint8_t, 20>& digest) {
  std::string text;
  // Two digits and the NUL that snprintf adds. %02x keeps a leading zero, so 20 bytes always give
  // 40 characters.
  char byte[3];
  for (std::uint8_t b : digest) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

TEST(Sha1, KnownDigests) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // Two blocks: the length no longer fits after the message.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The message is the input's size, since one input is a million characters long.
  for (const auto& c : cases) EXPECT_EQ(hex(sha1(c.input)), c.digest) << c.input.size();
}

TEST(NameBasedUuid, IsVersionFiveOfTheNameInItsNamespaceInUpperCase) {
  // The DNS namespace of RFC 4122.
  const std::array<std::uint8_t, 16> dns{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                         0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(nameBasedUuid(dns, "python.org"), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
  EXPECT_EQ(nameBasedUuid(dns, "python.org"), nameBasedUuid(dns, "python.org"));
  EXPECT_NE(nameBasedUuid(dns, ":1.4/org/a11y/atspi/accessible/1"), nameBasedUuid(dns, ":1.4/org/a11y/atspi/accessible/2"));
  std::array<std::uint8_t, 16> other = dns;
  // Flips a single bit, 0x6b to 0x6a: every namespace byte has to count.
  other[0] ^= 1;
  EXPECT_NE(nameBasedUuid(other, "python.org"), nameBasedUuid(dns, "python.org"));
}

}  // namespace
}  // namespace quillow
