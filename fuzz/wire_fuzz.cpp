// The UI process's side of the page channel fed with what an untrusted web process may send:
// the input is the byte stream arriving on the socket.
//
// The first byte picks the case. With its low three bits 0 the rest is the stream as it is.
// Otherwise the stream is a few well-formed messages, then the header of a frame whose length is
// at, just below or above the frame limit (or another large value), then what is left of the
// input as the start of its body, then the end of the stream: no input can hold such a frame,
// so the header is made up.
//
// Checked: a payload that decodes encodes back to exactly the same bytes; the channel handles
// any stream (calls, replies nobody waits for, replies to its own nested requests, broken
// frames, a peer that goes away mid-frame) without crashing or hanging; a frame over the limit
// closes the connection at once, one within it waits for its body and is never handled while
// cut short; every wait ends; and no block larger than 1 MiB is ever allocated (the input is at
// most 64 KiB), so a header alone never makes the channel allocate what it announces.
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "shared/page_channel.h"
#include "shared/wire.h"

namespace {

using orv::PageChannel;
using orv::fuzz::Check;
using orv::fuzz::Input;
namespace wire = orv::wire;

constexpr size_t kMaxInput = 64 * 1024;
constexpr size_t kMaxBlock = 1024 * 1024;

// The largest block allocated since the last reset.
size_t largest_block = 0;
void OnMalloc(const volatile void*, size_t size) {
  if (size > largest_block) largest_block = size;
}
void OnFree(const volatile void*) {}

// The peer end of the socket: what the channel sends there is read and dropped, so the
// channel never waits for room to send.
struct Peer {
  int fd = -1;
  void Drain() const {
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
};

// Waits by reading what is there; once the input is used up that is the end of the stream,
// which closes the channel and ends every wait.
//
// With end_on_wait, the stream is ended by the second wait: all of it is in the socket before
// the channel starts, so the first wait reads everything and a channel that waits again needs
// more than the stream holds.
class ReadWaiter final : public PageChannel::Waiter {
 public:
  ReadWaiter(int peer, bool end_on_wait) : peer_(peer), end_on_wait_(end_on_wait) {}
  bool ended() const { return ended_; }
  void End() {
    if (ended_) return;
    shutdown(peer_, SHUT_WR);
    ended_ = true;
  }
  void WaitOnce(PageChannel& channel) override {
    if (end_on_wait_ && waits_++ > 0) End();
    channel.ReadAvailable();
  }

 private:
  int peer_;
  bool end_on_wait_;
  int waits_ = 0;
  bool ended_ = false;
};

void CheckRoundTrip(std::string_view payload) {
  auto message = wire::Decode(payload);
  if (!message) return;
  std::string again;
  wire::Encode(*message, again);
  Check(wire::PayloadLength(again) == payload.size(), "re-encoded length");
  Check(std::string_view(again).substr(wire::kHeaderSize) == payload, "re-encoded bytes");
}

// Reads until the channel has seen the end of the stream, which must close it.
void ReadToTheEnd(PageChannel& channel, const Peer& peer) {
  for (int rounds = 0; channel.connected(); ++rounds) {
    Check(rounds < 1000, "the channel keeps reading past the end of the stream");
    channel.OnReadable();
    peer.Drain();
  }
}

void Serve(PageChannel& channel, wire::Message request, const Peer& peer, int depth) {
  peer.Drain();
  wire::Message reply;
  if (const auto* call = request.As<wire::Call>()) {
    // A call may run script in the page while it is being served, as the real handlers do;
    // the reply to that can be in the input already.
    if (depth < 3 && call->args.size() % 2 == 1) {
      auto answer =
          channel.Request(wire::Make(wire::Script{.page_id = call->page_id, .script = u"f()"}));
      if (answer) Check(answer->IsReply(), "the answer to a request is a reply");
      peer.Drain();
    }
    reply.body = wire::CallReply{
        {.result = orv::Variant(static_cast<int32_t>(call->args.size())), .error = {}}};
  } else if (request.As<wire::Script>() != nullptr) {
    reply.body = wire::ScriptReply{.ran = true};
  } else if (const auto* trust = request.As<wire::Trust>()) {
    reply.body = wire::TrustReply{.trusted = trust->main_frame, .methods = {u"OrvForm"}};
  } else if (const auto* hello = request.As<wire::Hello>()) {
    reply.body = wire::HelloReply{.accepted = !hello->key.empty()};
  } else if (request.As<wire::KeepAlive>() != nullptr) {
    reply.body = wire::KeepAliveReply{.alive = true};
  } else {
    Check(false, "a reply reached the request handler");
  }
  channel.Reply(request, std::move(reply));
}

// Sends all of the stream to the channel's end (it fits in the socket's buffer).
void SendAll(const Peer& peer, std::string_view stream) {
  fcntl(peer.fd, F_SETFL, fcntl(peer.fd, F_GETFL) | O_NONBLOCK);
  while (!stream.empty()) {
    ssize_t n = send(peer.fd, stream.data(), stream.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    stream.remove_prefix(static_cast<size_t>(n));
  }
}

// The stream as it is: every frame gets handled, then the end of the stream closes the channel.
void RunStream(std::string_view stream) {
  CheckRoundTrip(stream);
  if (auto len = wire::PayloadLength(stream); len && *len <= stream.size() - wire::kHeaderSize) {
    CheckRoundTrip(stream.substr(wire::kHeaderSize, *len));
  }

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  Peer peer{fds[1]};
  ReadWaiter waiter(peer.fd, false);
  int depth = 0;
  bool closed = false;
  {
    PageChannel channel(fds[0], waiter, [&](PageChannel& ch, wire::Message request) {
      ++depth;
      Serve(ch, std::move(request), peer, depth);
      --depth;
    });
    channel.on_closed = [&] { closed = true; };
    SendAll(peer, stream);
    waiter.End();
    ReadToTheEnd(channel, peer);
    Check(closed, "on_closed ran");
    Check(!channel.busy(), "no request left on the stack");
  }
  close(peer.fd);
}

// The announced length of the large frame for a case (1 to 7).
uint32_t LargeLength(int mode, Input& in) {
  constexpr uint32_t kLimit = wire::kMaxPayload;
  switch (mode) {
    case 1:
      return kLimit;
    case 2:
      return kLimit - 1;
    case 3:
      return kLimit + 1;
    case 4:  // just below: up to 64 Ki bytes under the limit
      return kLimit - (in.U32() & 0xFFFF);
    case 5:  // anything above
      return kLimit + 1 + in.U32() % (UINT32_MAX - kLimit);
    case 6:
      return UINT32_MAX;
    default:  // anything from 1 MiB up to the limit
      return (1u << 20) + in.U32() % (kLimit - (1u << 20) + 1);
  }
}

// Well-formed messages before the large frame, from the input: calls (with an even number of
// arguments, so serving them sends no request) and replies nobody waits for. The number of
// calls among them goes to `calls`.
std::string Prelude(Input& in, int& calls) {
  std::string out;
  calls = 0;
  for (int count = in.U8() % 4; count > 0; --count) {
    uint8_t what = in.U8();
    wire::Message m;
    if (what % 2 == 0) {
      wire::Call call{.page_id = in.U8(), .dispid = static_cast<int32_t>(in.U32())};
      for (int i = 0; i < 2 * ((what / 2) % 3); ++i) call.args.emplace_back(in.Text());
      m.body = std::move(call);
      ++calls;
    } else {
      // Ids the channel's own requests never reach in a run.
      m.id = in.U32() | 0x80000000u;
      m.body = wire::CallReply{{.result = orv::Variant(in.Text()), .error = {}}};
    }
    wire::Encode(m, out);
  }
  return out;
}

// A frame near or over the limit, cut short by the end of the stream. With `wait`, the channel
// meets it while it waits for the reply to a request of its own.
void RunLargeFrame(int mode, bool wait, Input& in) {
  int calls = 0;
  std::string stream = Prelude(in, calls);
  const uint32_t length = LargeLength(mode, in);
  const bool over = length > wire::kMaxPayload;
  for (int i = 0; i < 4; ++i) stream.push_back(static_cast<char>(length >> (8 * i)));
  stream.append(in.Rest());
  if (stream.size() - wire::kHeaderSize >= length) return;  // never: the input is too small

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  Peer peer{fds[1]};
  ReadWaiter waiter(peer.fd, true);
  int handled = 0;
  bool closed = false;
  bool closed_at_end = false;
  {
    PageChannel channel(fds[0], waiter, [&](PageChannel& ch, wire::Message request) {
      ++handled;
      Serve(ch, std::move(request), peer, 1);
    });
    channel.on_closed = [&] {
      closed = true;
      closed_at_end = waiter.ended();
    };
    SendAll(peer, stream);
    if (wait) {
      auto answer = channel.Request(wire::Make(wire::Script{.page_id = 1, .script = u"f()"}));
      Check(!answer, "a request is answered by a stream that holds no reply to it");
      Check(!channel.connected(), "the wait ended with the connection up");
    } else {
      channel.OnReadable();
      peer.Drain();
      if (!over) {
        Check(channel.connected(), "a frame within the limit closed the connection");
        Check(!closed, "on_closed ran on an open connection");
      }
      waiter.End();
      ReadToTheEnd(channel, peer);
    }
    Check(closed, "on_closed ran");
    if (over) {
      Check(!closed_at_end, "a frame over the limit did not close the connection at once");
    } else {
      Check(closed_at_end, "a frame within the limit closed the connection before its end");
    }
    Check(handled == calls, "the calls before the frame were handled, the frame cut short not");
    Check(!channel.busy(), "no request left on the stack");
  }
  close(peer.fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // More than fits in the socket at once would only test the socket.
  if (size == 0 || size > kMaxInput) return 0;
  largest_block = 0;
  Input in(data, size);
  const uint8_t mode = in.U8();
  if ((mode & 7) == 0) {
    RunStream(in.Rest());
  } else {
    RunLargeFrame(mode & 7, (mode & 8) != 0, in);
  }
  Check(largest_block <= kMaxBlock, "a block larger than 1 MiB was allocated");
  return 0;
}
