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
#include <utility>
#include <variant>
#include <vector>

#include "shared/call_outcome.h"
#include "shared/variant.h"

namespace orv::wire {

// The byte that names a payload's kind. The order is that of Body's alternatives.
enum class Kind : uint8_t {
  kCall = 1,
  kCallReply,
  kScript,
  kScriptReply,
  kTrust,
  kTrustReply,
  kHello,
  kHelloReply,
  kKeepAlive,
  kKeepAliveReply,
};

// page -> UI: a call of the external object from a frame.
struct Call {
  uint64_t page_id = 0;
  uint64_t frame_id = 0;
  int32_t dispid = 0;
  std::vector<Variant> args;
  friend bool operator==(const Call&, const Call&) = default;
};

// UI -> page: the call's result or the error the page sees thrown.
struct CallReply {
  CallOutcome outcome;
  friend bool operator==(const CallReply&, const CallReply&) = default;
};

// UI -> page: a script to run in the main frame of a page, while the document it is meant for
// is still the one shown.
struct Script {
  uint64_t page_id = 0;
  uint64_t document_id = 0;  // the main frame's document (see Trust)
  bool own_world = false;    // in the extension's own script world: the shell's own question
  std::u16string script;
  friend bool operator==(const Script&, const Script&) = default;
};

// page -> UI: whether the script ran; its error's message when not, else (own world only) its
// value as text.
struct ScriptReply {
  bool ran = false;
  std::u16string text;
  friend bool operator==(const ScriptReply&, const ScriptReply&) = default;
};

// page -> UI: the facts about a new document of a frame, which the UI decides on.
struct Trust {
  uint64_t page_id = 0;
  uint64_t frame_id = 0;
  uint64_t document_id = 0;  // a number the web process gives each new document
  bool main_frame = false;
  // The document's origin, then its ancestors' up to the top (serialized, "null" if opaque).
  std::vector<std::u16string> origins;
  friend bool operator==(const Trust&, const Trust&) = default;
};

// UI -> page: whether the document gets the external object, and the methods it may call.
struct TrustReply {
  bool trusted = false;
  std::vector<std::u16string> methods;
  friend bool operator==(const TrustReply&, const TrustReply&) = default;
};

// page -> UI, first on a connection: the key the UI gave the web process.
struct Hello {
  std::u16string key;
  friend bool operator==(const Hello&, const Hello&) = default;
};

// UI -> page: whether the key was the UI's own.
struct HelloReply {
  bool accepted = false;
  friend bool operator==(const HelloReply&, const HelloReply&) = default;
};

// UI -> page: the page's call now being served keeps the page alive.
struct KeepAlive {
  uint64_t page_id = 0;
  friend bool operator==(const KeepAlive&, const KeepAlive&) = default;
};

// page -> UI: the page is still there.
struct KeepAliveReply {
  bool alive = false;
  friend bool operator==(const KeepAliveReply&, const KeepAliveReply&) = default;
};

using Body = std::variant<Call, CallReply, Script, ScriptReply, Trust, TrustReply, Hello,
                          HelloReply, KeepAlive, KeepAliveReply>;

struct Message {
  uint32_t id = 0;
  Body body;

  friend bool operator==(const Message&, const Message&) = default;
  Kind kind() const { return static_cast<Kind>(body.index() + 1); }
  bool IsReply() const { return body.index() % 2 == 1; }
  template <typename T>
  T* As() {
    return std::get_if<T>(&body);
  }
  template <typename T>
  const T* As() const {
    return std::get_if<T>(&body);
  }
};

// A message of the given body, with id 0 (PageChannel assigns ids).
template <typename T>
Message Make(T body) {
  return Message{.id = 0, .body = std::move(body)};
}

// The largest payload a side sends or accepts (a text of up to about 128 million UTF-16
// units). A side never sends more; a frame that announces more closes the connection.
inline constexpr uint32_t kMaxPayload = 256u << 20;
inline constexpr size_t kHeaderSize = 4;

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
