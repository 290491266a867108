// The wire format between the UI process and the web extension: one definition, used by both.
//
// A frame is a 32-bit little-endian payload length followed by the payload. A payload is a
// kind byte, a 32-bit request id and the kind's fields. Texts are a 32-bit count of UTF-16
// units and the units, little-endian. The decoder trusts nothing: any frame that does not
// decode exactly (unknown kind or tag, a count past the end, bytes left over) is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/call_outcome.h"
#include "shared/variant.h"

namespace orv::wire {

enum class Kind : uint8_t {
  kCall = 1,     // page -> UI: page_id, frame_id, dispid, args
  kCallReply,    // UI -> page: ok, result or error
  kScript,       // UI -> page: page_id, document_id = the main frame's document it is for,
                 // ok = in the extension's own script world (the shell's own question), text =
                 // script to run in the main frame
  kScriptReply,  // page -> UI: ok, text = the error's message when not ok, else the value as
                 // text for the extension's own world
  kTrust,        // page -> UI: page_id, frame_id, document_id = a number the process gives
                 // each new document, ok = main frame, names = the document's
                 // origin, then its ancestors' origins up to the top (serialized, "null" when
                 // opaque)
  kTrustReply,   // UI -> page: ok = trusted, names = the methods the page may call
  kHello,        // page -> UI, first on a connection: text = the key the UI gave the process
  kHelloReply,   // UI -> page: ok = the key was the UI's own
  kKeepAlive,    // UI -> page: page_id; the page's call now being served keeps the page alive
  kKeepAliveReply,  // page -> UI: ok
};

// The largest payload a side sends or accepts (a text of up to about 128 million UTF-16
// units). A side never sends more; a frame that announces more closes the connection.
inline constexpr uint32_t kMaxPayload = 256u << 20;
inline constexpr size_t kHeaderSize = 4;

struct Message {
  Kind kind = Kind::kCall;
  uint32_t id = 0;
  uint64_t page_id = 0;
  uint64_t frame_id = 0;
  uint64_t document_id = 0;
  int32_t dispid = 0;
  bool ok = false;
  std::vector<Variant> args;
  std::u16string text;
  Variant result;
  ErrorRecord error;
  std::vector<std::u16string> names;

  bool IsReply() const {
    return kind == Kind::kCallReply || kind == Kind::kScriptReply || kind == Kind::kTrustReply ||
           kind == Kind::kHelloReply || kind == Kind::kKeepAliveReply;
  }
};

// The size of the message's payload, without encoding it.
size_t PayloadSize(const Message& message);

// Whether the message fits in one frame (its payload at most kMaxPayload bytes).
inline bool Fits(const Message& message) {
  return PayloadSize(message) <= kMaxPayload;
}

// Appends the frame of the message to out. A message that does not fit in one frame is not
// written: false, and out is unchanged.
bool Encode(const Message& message, std::string& out);

// The payload length announced by a frame header (the first 4 bytes), or nothing when the
// buffer holds fewer than 4 bytes. A length above kMaxPayload means the peer is broken.
std::optional<uint32_t> PayloadLength(std::string_view buffer);

// Decodes one payload (without its header); nothing when it is malformed.
std::optional<Message> Decode(std::string_view payload);

}  // namespace orv::wire
