// The substitute platform's messages, as a hostile or broken application could send them:
// decoding never fails badly, whatever decodes is within the limits of the read of several
// attributes, and it encodes back to the same message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"

#include "platform/sim/wire.h"

using namespace quillow::ax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto reply = wire::decodeReply(input)) {
    // The read of several attributes: never more answers than a request may name, nor an
    // answer beyond its budget.
    check(reply->values.size() <= wire::kMaxAttributeNames, "replies hold at most the names a request may have");
    check(reply->values.empty() || size <= wire::kMaxMultipleAnswer, "several attributes' answers stay within budget");
    const auto again = wire::decodeReply(wire::encodeReply(*reply).substr(4));
    check(again && again->number == reply->number && again->status == reply->status && again->value == reply->value &&
              again->values == reply->values,
          "replies round-trip");
  }
  if (const auto request = wire::decodeRequest(input)) {
    check(request->names.size() <= wire::kMaxAttributeNames, "requests name at most the limit");
    const auto again = wire::decodeRequest(wire::encodeRequest(*request).substr(4));
    check(again && again->number == request->number && again->operation == request->operation &&
              again->element == request->element && again->name == request->name && again->value == request->value &&
              again->names == request->names,
          "requests round-trip");
  }

  // The same bytes as a stream, arriving in pieces whose sizes the first byte chooses: frames
  // come out whole and never beyond the limit.
  wire::FrameReader reader;
  const std::size_t piece = size > 0 ? 1 + data[0] % 7 : 1;
  std::string payload;
  std::size_t consumed = 0;
  for (std::size_t offset = 0; offset < size; offset += piece) {
    reader.append(input.data() + offset, std::min(piece, size - offset));
    for (;;) {
      const auto next = reader.next(payload);
      if (next != wire::FrameReader::Next::frame) {
        if (next == wire::FrameReader::Next::tooLarge) return 0;
        break;
      }
      check(payload.size() <= wire::kMaxMessage, "frames stay within the limit");
      consumed += 4 + payload.size();
      check(consumed <= size, "frames come from the bytes received");
    }
  }
  return 0;
}
