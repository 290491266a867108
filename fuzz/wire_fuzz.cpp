// The UI process's side of the page channel fed with what an untrusted web process may send:
// the input is the byte stream arriving on the socket.
//
// Checked: a payload that decodes encodes back to exactly the same bytes, and the channel
// handles any stream (calls, replies nobody waits for, replies to its own nested requests,
// broken frames, a peer that goes away mid-frame) without crashing or hanging.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/page_channel.h"
#include "platform/wire.h"

namespace {

using orv::PageChannel;
using orv::fuzz::Check;
namespace wire = orv::wire;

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
class ReadWaiter final : public PageChannel::Waiter {
 public:
  void WaitOnce(PageChannel& channel) override { channel.ReadAvailable(); }
};

void CheckRoundTrip(std::string_view payload) {
  auto message = wire::Decode(payload);
  if (!message) return;
  std::string again;
  wire::Encode(*message, again);
  Check(wire::PayloadLength(again) == payload.size(), "re-encoded length");
  Check(std::string_view(again).substr(wire::kHeaderSize) == payload, "re-encoded bytes");
}

void Serve(PageChannel& channel, wire::Message request, const Peer& peer, int depth) {
  peer.Drain();
  wire::Message reply;
  switch (request.kind) {
    case wire::Kind::kCall: {
      // A call may run script in the page while it is being served, as the real handlers do;
      // the reply to that can be in the input already.
      if (depth < 3 && request.args.size() % 2 == 1) {
        wire::Message script{.kind = wire::Kind::kScript, .page_id = request.page_id};
        script.text = u"f()";
        auto answer = channel.Request(std::move(script));
        if (answer) Check(answer->IsReply(), "the answer to a request is a reply");
        peer.Drain();
      }
      reply.kind = wire::Kind::kCallReply;
      reply.ok = true;
      reply.result = orv::Variant(static_cast<int32_t>(request.args.size()));
      break;
    }
    case wire::Kind::kScript:
      reply.kind = wire::Kind::kScriptReply;
      reply.ok = true;
      break;
    case wire::Kind::kTrust:
      reply.kind = wire::Kind::kTrustReply;
      reply.ok = request.ok;
      reply.names = {u"OrvForm"};
      break;
    case wire::Kind::kHello:
      reply.kind = wire::Kind::kHelloReply;
      reply.ok = !request.text.empty();
      break;
    default:
      Check(false, "a reply reached the request handler");
  }
  channel.Reply(request, std::move(reply));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // More than fits in the socket at once would only test the socket.
  if (size > 64 * 1024) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  CheckRoundTrip(input);
  if (auto len = wire::PayloadLength(input); len && *len <= input.size() - wire::kHeaderSize) {
    CheckRoundTrip(input.substr(wire::kHeaderSize, *len));
  }

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  Peer peer{fds[1]};
  ReadWaiter waiter;
  int depth = 0;
  bool closed = false;
  {
    PageChannel channel(fds[0], waiter, [&](PageChannel& ch, wire::Message request) {
      ++depth;
      Serve(ch, std::move(request), peer, depth);
      --depth;
    });
    channel.on_closed = [&] { closed = true; };
    fcntl(peer.fd, F_SETFL, fcntl(peer.fd, F_GETFL) | O_NONBLOCK);
    for (std::string_view rest = input; !rest.empty();) {
      ssize_t n = send(peer.fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    shutdown(peer.fd, SHUT_WR);
    // Every frame gets handled, then the end of the stream closes the channel.
    for (int rounds = 0; channel.connected(); ++rounds) {
      Check(rounds < 1000, "the channel keeps reading past the end of the stream");
      channel.OnReadable();
      peer.Drain();
    }
    Check(closed, "on_closed ran");
    Check(!channel.busy(), "no request left on the stack");
  }
  close(peer.fd);
  return 0;
}
