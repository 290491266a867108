// One end of the private socket between the UI process and a web process, used the same way
// on both sides: each side sends requests and waits for their replies, and while it waits it
// serves the other side's requests, so calls can nest to any depth in both directions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "shared/wire.h"

namespace orv {

class PageChannel {
 public:
  // How a side waits for more input. It must return after making progress possible: after
  // data arrived and was read (ReadAvailable), or after anything else happened that may have
  // read it (a main loop whose watch on fd() calls OnReadable).
  class Waiter {
   public:
    virtual ~Waiter() = default;
    virtual void WaitOnce(PageChannel& channel) = 0;
  };

  // Handles a request of the other side; it answers with Reply (possibly after nested
  // requests of its own).
  using RequestHandler = std::function<void(PageChannel& channel, wire::Message request)>;

  // Takes ownership of the connected socket.
  PageChannel(int fd, Waiter& waiter, RequestHandler handler);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  int fd() const { return fd_; }
  bool connected() const { return connected_; }
  // True while a request is being handled or awaited on this channel's stack.
  bool busy() const { return depth_ > 0; }

  // Sends a request (its id is assigned here) and waits for its reply, serving the other
  // side's requests meanwhile. Nothing when the connection closes or breaks first, or at once
  // when the request does not fit in one frame (check wire::Fits first to tell the cases
  // apart); a request too large is never sent and the connection stays up.
  std::optional<wire::Message> Request(wire::Message request);

  // Answers a request; the reply takes the request's id. A reply too large for one frame is
  // replaced by a failed reply of the same kind that says so.
  void Reply(const wire::Message& request, wire::Message reply);

  // Reads what has arrived and handles every complete frame. For the watch on fd().
  void OnReadable();

  // Reads what the socket holds now into the input buffer without handling it. False when the
  // connection is closed.
  bool ReadAvailable();

  // Blocks until the socket is readable, then reads (a Waiter for a side with nothing else to
  // serve while it waits).
  void PollOnce();

  // Closes the connection; every wait on it ends.
  void Close();

  // Called once when the connection closes (by the peer, an error or Close).
  std::function<void()> on_closed;

 private:
  bool DispatchOne();
  bool Send(const wire::Message& message);
  void MarkClosed();

  int fd_;
  Waiter& waiter_;
  RequestHandler handler_;
  std::string in_;
  size_t in_pos_ = 0;
  std::string out_;
  uint32_t next_id_ = 1;
  std::unordered_set<uint32_t> pending_;
  std::unordered_map<uint32_t, wire::Message> replies_;
  bool connected_ = true;
  int depth_ = 0;
};

// A Waiter that blocks in poll on the channel's socket.
class PollWaiter final : public PageChannel::Waiter {
 public:
  void WaitOnce(PageChannel& channel) override { channel.PollOnce(); }
};

}  // namespace orv
