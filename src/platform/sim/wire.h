#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ax/id_value.h"
#include "ax/platform.h"

// The messages between quillow's substitute platform and a simulated application, over a
// Unix-domain stream socket: each message is a frame of a 32-bit little-endian length and that
// many bytes. Every request gets one reply carrying the request's number.
namespace quillow::ax::wire {

// Larger messages are refused by both sides.
inline constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;

// The most attributes one copyMultipleAttributes request names; quillow asks for two at a time.
// Both decoders refuse a request or a reply with more, before making room for them.
inline constexpr std::size_t kMaxAttributeNames = 64;

// The largest reply to copyMultipleAttributes, as a payload: the application refuses a larger
// answer whole (with the generic failure, which a client takes for no answer), measured before
// it is built, and a client's decoder refuses a larger one. It bounds what a small request can
// make the application copy and send.
inline constexpr std::size_t kMaxMultipleAnswer = 1024 * 1024;

// The application element's number; every other element is named by the application.
inline constexpr std::uint64_t kApplicationElement = 1;

enum class Operation : std::uint8_t {
  copyAttribute = 1,
  setAttribute = 2,
  performAction = 3,
  copyMultipleAttributes = 4,
};

struct Request {
  Request(std::uint32_t number = 0, Operation operation = Operation::copyAttribute, std::uint64_t element = 0,
          std::string name = {}, IdValue value = {}, std::vector<std::string> names = {})
      : number(number), operation(operation), element(element), name(std::move(name)), value(std::move(value)),
        names(std::move(names)) {}

  std::uint32_t number;
  Operation operation;
  std::uint64_t element;
  std::string name;                // attribute or action
  IdValue value;                   // the value to set
  std::vector<std::string> names;  // the attributes of copyMultipleAttributes
};

// One attribute's answer within the reply to copyMultipleAttributes.
struct AttributeReply {
  Status status = status::success;
  IdValue value;
  friend bool operator==(const AttributeReply&, const AttributeReply&) = default;
};

struct Reply {
  Reply(std::uint32_t number = 0, Status status = status::success, IdValue value = {},
        std::vector<AttributeReply> values = {})
      : number(number), status(status), value(std::move(value)), values(std::move(values)) {}

  std::uint32_t number;
  Status status;
  IdValue value;                       // the copied value
  std::vector<AttributeReply> values;  // copyMultipleAttributes: one per name, in order
};

// The bytes `value` takes in a message.
std::size_t encodedSize(const IdValue& value);

// The frame holding a message, length included, ready to send.
std::string encodeRequest(const Request& request);
std::string encodeReply(const Reply& reply);

// A message from a frame's payload (the bytes after the length, as FrameReader gives them);
// nothing when they are malformed in any way or over the limits above.
std::optional<Request> decodeRequest(std::string_view payload);
std::optional<Reply> decodeReply(std::string_view payload);

// Collects received bytes and cuts them into frames.
class FrameReader {
 public:
  enum class Next { frame, needMore, tooLarge };

  void append(const char* bytes, std::size_t size) { buffer_.append(bytes, size); }
  // Takes the next complete frame's bytes out into `payload`; tooLarge for a frame over
  // `limit` (at most kMaxMessage), after which the stream cannot be trusted.
  Next next(std::string& payload, std::size_t limit = kMaxMessage);
  // The number of bytes received and not yet taken out: a partial frame when not zero.
  std::size_t pending() const { return buffer_.size() - offset_; }

 private:
  std::string buffer_;
  std::size_t offset_ = 0;
};

}  // namespace quillow::ax::wire
