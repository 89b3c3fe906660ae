// The limits of the multi-attribute read, as both decoders hold them: a request or a reply over
// them is refused before room is made for it.
#include "platform/sim/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillow::ax::wire {
namespace {

// The payload of a read of `count` attributes named `name`.
std::string requestOf(std::size_t count, const std::string& name = "AXRole") {
  Request request{7, Operation::copyMultipleAttributes, kApplicationElement};
  request.names.assign(count, name);
  return encodeRequest(request).substr(4);
}

// The payload of a reply with `values`.
std::string replyOf(std::vector<AttributeReply> values) {
  return encodeReply(Reply{7, status::success, {}, std::move(values)}).substr(4);
}

TEST(Wire, AReadNamesAtMostTheLimit) {
  const auto most = decodeRequest(requestOf(kMaxAttributeNames));
  ASSERT_TRUE(most);
  EXPECT_EQ(most->names.size(), kMaxAttributeNames);
  EXPECT_FALSE(decodeRequest(requestOf(kMaxAttributeNames + 1)));
  // Millions of empty names in a message of the largest size, each its 4 bytes of length:
  // refused on their count alone.
  const std::uint32_t count = (kMaxMessage - 64) / 4;
  std::string millions = requestOf(0);
  millions.resize(millions.size() - 4);  // the count, written again below
  for (int i = 0; i < 4; ++i) millions += static_cast<char>(count >> (8 * i));
  millions.append(std::size_t{count} * 4, '\0');
  EXPECT_FALSE(decodeRequest(millions));
}

TEST(Wire, AReplyToAReadOfSeveralAttributesIsBounded) {
  const std::vector<std::uint64_t> many((kMaxMultipleAnswer - 64) / 8, 2);
  const struct {
    const char* what;
    std::string payload;
    bool decodes;
  } cases[] = {
      {"as many values as names may be asked", replyOf(std::vector<AttributeReply>(kMaxAttributeNames, {0, true})), true},
      {"one more", replyOf(std::vector<AttributeReply>(kMaxAttributeNames + 1, {0, true})), false},
      {"a list of elements up to the budget", replyOf({{0, many}}), true},
      {"beyond it", replyOf({{0, many}, {0, many}}), false},
      // A read of one attribute may take a whole message.
      {"one attribute's large answer",
       encodeReply(Reply{7, status::success, std::vector<std::uint64_t>(2 * kMaxMultipleAnswer / 8, 2)}).substr(4), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeReply(c.payload).has_value(), c.decodes);
  }
}

TEST(Wire, EncodedSizesAreTheBytesOfTheMessage) {
  const IdValue values[] = {std::monostate{}, std::string("text"), true, ElementId{3},
                            std::vector<std::uint64_t>{1, 2, 3}, OtherValue{"{1, 2}"}};
  for (const IdValue& value : values) {
    const std::string alone = encodeReply(Reply{1, status::success, {}}).substr(4);
    const std::string with = encodeReply(Reply{1, status::success, value}).substr(4);
    EXPECT_EQ(encodedSize(value), with.size() - alone.size() + 1) << value.index();  // in place of "none"
  }
}

}  // namespace
}  // namespace quillow::ax::wire
