/*
 * Turns requests and replies into length-prefixed, little-endian byte frames and back. The
 * encoders build a whole frame with Writer, prefix included, while the decoders take the payload
 * alone, which is what FrameReader::next hands out once it has stripped the prefix. Reader checks
 * each length against the bytes left, and a decoder returns nothing unless the payload is used up
 * exactly. Writer and Reader must therefore change together, field by field. The encoders and
 * decoders keep no state between calls; FrameReader does, in its buffer and offset.
 */
#include "platform/sim/wire.h"

#include <algorithm>
#include <cstring>

namespace quillow::ax::wire {
namespace {

// These numbers are the first byte of an encoded value, so renumbering one breaks exchange with a
// peer built from the old list.
enum class Tag : std::uint8_t { none = 0, text = 1, boolean = 2, element = 3, elements = 4, other = 5 };

class Writer {
 public:
  Writer() { out_.resize(4); }  // room for the frame length

  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }
  // Writes the tag, then the content. The last branch takes whatever type is left, so an
  // alternative added to IdValue compiles there only if it has a description.
  void value(const IdValue& value) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            u8(static_cast<std::uint8_t>(Tag::none));
          } else if constexpr (std::is_same_v<T, std::string>) {
            u8(static_cast<std::uint8_t>(Tag::text));
            text(v);
          } else if constexpr (std::is_same_v<T, bool>) {
            u8(static_cast<std::uint8_t>(Tag::boolean));
            u8(v ? 1 : 0);
          } else if constexpr (std::is_same_v<T, ElementId>) {
            u8(static_cast<std::uint8_t>(Tag::element));
            u64(v.id);
          } else if constexpr (std::is_same_v<T, std::vector<std::uint64_t>>) {
            u8(static_cast<std::uint8_t>(Tag::elements));
            u32(static_cast<std::uint32_t>(v.size()));
            for (std::uint64_t id : v) u64(id);
          } else {
            u8(static_cast<std::uint8_t>(Tag::other));
            text(v.description);
          }
        },
        value);
  }

  // Fills in the four bytes reserved at construction, now that the size is known. The length
  // leaves out the prefix itself: a 300-byte payload makes a 304-byte frame starting 2C 01 00 00.
  // The buffer is moved out, so the writer is spent afterwards.
  std::string finish() {
    const auto size = static_cast<std::uint32_t>(out_.size() - 4);
    for (int i = 0; i < 4; ++i) out_[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Reads a payload; any read past its end, or anything left over, makes it malformed.
class Reader {
 public:
  // Keeps a view, so the payload must outlive the reader. A failed read may already have consumed
  // a tag or a length, so the caller has to give up rather than retry.
  explicit Reader(std::string_view in) : in_(in) {}

  bool u8(std::uint8_t& v) {
    if (in_.empty()) return false;
    v = static_cast<std::uint8_t>(in_.front());
    in_.remove_prefix(1);
    return true;
  }
  bool u32(std::uint32_t& v) { return little(v); }
  bool u64(std::uint64_t& v) { return little(v); }
  bool text(std::string& s) {
    std::uint32_t size = 0;
    if (!u32(size) || size > in_.size()) return false;
    s.assign(in_.substr(0, size));
    in_.remove_prefix(size);
    return true;
  }
  bool value(IdValue& value) {
    std::uint8_t tag = 0;
    if (!u8(tag)) return false;
    switch (static_cast<Tag>(tag)) {
      case Tag::none:
        value = std::monostate{};
        return true;
      case Tag::text: {
        std::string s;
        if (!text(s)) return false;
        value = std::move(s);
        return true;
      }
      case Tag::boolean: {
        std::uint8_t b = 0;
        // Refusing bytes above 1 leaves each boolean a single encoding.
        if (!u8(b) || b > 1) return false;
        value = b == 1;
        return true;
      }
      case Tag::element: {
        std::uint64_t id = 0;
        if (!u64(id)) return false;
        value = ElementId{id};
        return true;
      }
      case Tag::elements: {
        std::uint32_t count = 0;
        if (!u32(count) || count > in_.size() / 8) return false;  // no allocation beyond the message
        std::vector<std::uint64_t> ids(count);
        // The results can be ignored because the count was checked first: with 20 bytes left, at
        // most 2 ids are accepted.
        for (auto& id : ids) u64(id);
        value = std::move(ids);
        return true;
      }
      case Tag::other: {
        OtherValue other;
        if (!text(other.description)) return false;
        value = std::move(other);
        return true;
      }
    }
    return false;
  }
  bool atEnd() const { return in_.empty(); }
  std::size_t remaining() const { return in_.size(); }

 private:
  template <class T>
  bool little(T& v) {
    if (in_.size() < sizeof(T)) return false;
    v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      // The inner cast stops a negative char from spreading its sign bit; the outer one widens
      // before the shift, which for a 64-bit value goes up to 56.
      v |= static_cast<T>(static_cast<std::uint8_t>(in_[i])) << (8 * i);
    }
    in_.remove_prefix(sizeof(T));
    return true;
  }

  std::string_view in_;
};

}  // namespace

// The bytes Writer::value produces for this value, found without encoding it; the two must agree.
// The 1 is the tag and the 4 a length or count, so the text "abc" takes 8 and three element ids
// take 29.
std::size_t encodedSize(const IdValue& value) {
  return std::visit(
      [](const auto& v) -> std::size_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 1;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return 1 + 4 + v.size();
        } else if constexpr (std::is_same_v<T, bool>) {
          return 1 + 1;
        } else if constexpr (std::is_same_v<T, ElementId>) {
          return 1 + 8;
        } else if constexpr (std::is_same_v<T, std::vector<std::uint64_t>>) {
          return 1 + 4 + 8 * v.size();
        } else {
          return 1 + 4 + v.description.size();
        }
      },
      value);
}

// Count limits are not applied here: more than kMaxAttributeNames names still make a frame, but
// decodeRequest refuses it.
std::string encodeRequest(const Request& request) {
  Writer w;
  w.u32(request.number);
  w.u8(static_cast<std::uint8_t>(request.operation));
  w.u64(request.element);
  w.text(request.name);
  // decodeRequest reads these optional parts under the same conditions; a part sent with another
  // operation would be left over and void the request.
  if (request.operation == Operation::setAttribute) w.value(request.value);
  if (request.operation == Operation::copyMultipleAttributes) {
    w.u32(static_cast<std::uint32_t>(request.names.size()));
    for (const std::string& name : request.names) w.text(name);
  }
  return w.finish();
}

std::string encodeReply(const Reply& reply) {
  Writer w;
  w.u32(reply.number);
  w.u32(static_cast<std::uint32_t>(reply.status));
  w.value(reply.value);
  w.u32(static_cast<std::uint32_t>(reply.values.size()));
  for (const AttributeReply& entry : reply.values) {
    w.u32(static_cast<std::uint32_t>(entry.status));
    w.value(entry.value);
  }
  return w.finish();
}

std::optional<Request> decodeRequest(std::string_view payload) {
  Reader r(payload);
  Request request;
  std::uint8_t operation = 0;
  if (!r.u32(request.number) || !r.u8(operation) || !r.u64(request.element) || !r.text(request.name)) {
    return std::nullopt;
  }
  request.operation = static_cast<Operation>(operation);
  switch (request.operation) {
    case Operation::setAttribute:
      if (!r.value(request.value)) return std::nullopt;
      break;
    case Operation::copyMultipleAttributes: {
      std::uint32_t count = 0;
      // Each name takes 4 bytes at least.
      if (!r.u32(count) || count > kMaxAttributeNames || count > r.remaining() / 4) return std::nullopt;
      request.names.resize(count);
      for (std::string& name : request.names) {
        if (!r.text(name)) return std::nullopt;
      }
      break;
    }
    case Operation::copyAttribute:
    case Operation::performAction:
      break;
    // An unknown operation number is refused here, since the cast above accepts any byte.
    default:
      return std::nullopt;
  }
  if (!r.atEnd()) return std::nullopt;
  return request;
}

std::optional<Reply> decodeReply(std::string_view payload) {
  Reader r(payload);
  Reply reply;
  std::uint32_t status = 0;
  std::uint32_t count = 0;
  if (!r.u32(reply.number) || !r.u32(status) || !r.value(reply.value) || !r.u32(count)) return std::nullopt;
  reply.status = static_cast<Status>(status);
  if (count > kMaxAttributeNames || count > r.remaining() / 5) return std::nullopt;  // each entry takes 5 bytes at least
  // This bounds the payload as a whole, and only for replies that carry a list; one with a single
  // value is not held to it.
  if (count > 0 && payload.size() > kMaxMultipleAnswer) return std::nullopt;
  reply.values.resize(count);
  for (AttributeReply& entry : reply.values) {
    std::uint32_t entryStatus = 0;
    if (!r.u32(entryStatus) || !r.value(entry.value)) return std::nullopt;
    entry.status = static_cast<Status>(entryStatus);
  }
  if (!r.atEnd()) return std::nullopt;
  return reply;
}

// Takes one frame per call, so the caller repeats until the answer is not Next::frame. The payload
// is written only when a complete frame is there.
FrameReader::Next FrameReader::next(std::string& payload, std::size_t limit) {
  const std::size_t available = buffer_.size() - offset_;
  if (available < 4) return Next::needMore;
  std::uint32_t size = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    size |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer_[offset_ + i])) << (8 * i);
  }
  // Decided from the prefix alone, before the body arrives. Nothing is consumed, so calling again
  // with the same limit gives the same answer.
  if (size > std::min(limit, kMaxMessage)) return Next::tooLarge;
  if (available - 4 < size) return Next::needMore;
  payload.assign(buffer_, offset_ + 4, size);
  offset_ += 4 + size;
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > 65536 && offset_ * 2 > buffer_.size()) {
    // Consumed bytes are dropped only when they outnumber those kept, so the moving costs less
    // than what was read: at offset 70000 of 100000, 30000 bytes move, but of 200000 none do yet.
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  return Next::frame;
}

}  // namespace quillow::ax::wire
