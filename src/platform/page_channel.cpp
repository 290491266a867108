#include "platform/page_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orv {

// The socket stays blocking: reads and sends that must not block say so per call
// (MSG_DONTWAIT), and a side with nothing else to do waits in a plain blocking recv, which
// saves a poll per round trip.
PageChannel::PageChannel(int fd, Waiter& waiter, RequestHandler handler)
    : fd_(fd), waiter_(waiter), handler_(std::move(handler)) {
  int flags = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

PageChannel::~PageChannel() {
  if (fd_ >= 0) close(fd_);
}

void PageChannel::MarkClosed() {
  if (!connected_) return;
  connected_ = false;
  shutdown(fd_, SHUT_RDWR);
  if (on_closed) on_closed();
}

void PageChannel::Close() { MarkClosed(); }

// The input buffer keeps its size once grown (growing zero-fills it, which costs per call
// otherwise); the bytes not yet handled lie in [in_pos_, in_end_).
size_t PageChannel::MakeRoom() {
  if (in_pos_ == in_end_) {
    in_pos_ = in_end_ = 0;
  } else if (in_pos_ > 0 && in_pos_ * 2 >= in_end_) {
    std::memmove(in_.data(), in_.data() + in_pos_, in_end_ - in_pos_);
    in_end_ -= in_pos_;
    in_pos_ = 0;
  }
  size_t want = 64 * 1024;
  // A frame whose header is in announces how much room it needs.
  std::string_view avail(in_.data() + in_pos_, in_end_ - in_pos_);
  if (auto len = wire::PayloadLength(avail); len && *len <= wire::kMaxPayload) {
    size_t frame = wire::kHeaderSize + *len;
    if (frame > avail.size()) want = std::max(want, frame - avail.size());
  }
  if (in_.size() - in_end_ < want) in_.resize(std::max(in_.size() * 2, in_end_ + want));
  return in_.size() - in_end_;
}

bool PageChannel::Receive(int flags) {
  for (;;) {
    size_t room = MakeRoom();
    ssize_t n = recv(fd_, in_.data() + in_end_, room, flags);
    if (n > 0) {
      in_end_ += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < room) return true;
      flags |= MSG_DONTWAIT;  // the buffer was filled: take what else is there, without waiting
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    MarkClosed();
    return false;
  }
}

bool PageChannel::ReadAvailable() {
  if (!connected_) return false;
  return Receive(MSG_DONTWAIT);
}

void PageChannel::PollOnce() {
  if (!connected_) return;
  Receive(0);
}

bool PageChannel::Send(const wire::Message& message) {
  if (!connected_) return false;
  // The encode buffer is reused; sending never runs other code, so it is never shared.
  out_.clear();
  wire::Encode(message, out_);
  std::string_view rest = out_;
  while (!rest.empty()) {
    ssize_t n = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Both sides may be sending a large frame at once: keep taking in what the peer sends
      // while waiting for room, so neither blocks the other.
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
      if ((p.revents & POLLIN) != 0 && !ReadAvailable()) return false;
      if ((p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLOUT) == 0) break;
      continue;
    }
    break;
  }
  if (!rest.empty()) {
    MarkClosed();
    return false;
  }
  return true;
}

bool PageChannel::DispatchOne() {
  if (!connected_) return false;
  std::string_view avail(in_.data() + in_pos_, in_end_ - in_pos_);
  auto len = wire::PayloadLength(avail);
  if (!len) return false;
  if (*len > wire::kMaxPayload) {
    MarkClosed();
    return false;
  }
  if (avail.size() < wire::kHeaderSize + *len) return false;
  auto message = wire::Decode(avail.substr(wire::kHeaderSize, *len));
  in_pos_ += wire::kHeaderSize + *len;
  if (!message) {
    // The peer is broken or hostile: it loses its connection.
    MarkClosed();
    return false;
  }
  if (message->IsReply()) {
    // A reply nobody waits for is dropped.
    if (pending_.erase(message->id) == 1) replies_.emplace(message->id, std::move(*message));
    return true;
  }
  ++depth_;
  handler_(*this, std::move(*message));
  --depth_;
  return true;
}

void PageChannel::OnReadable() {
  ++depth_;
  ReadAvailable();
  while (DispatchOne()) {
  }
  --depth_;
}

std::optional<wire::Message> PageChannel::Request(wire::Message request) {
  request.id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;
  uint32_t id = request.id;
  pending_.insert(id);
  if (!Send(request)) {
    pending_.erase(id);
    return std::nullopt;
  }
  ++depth_;
  std::optional<wire::Message> reply;
  for (;;) {
    if (auto it = replies_.find(id); it != replies_.end()) {
      reply = std::move(it->second);
      replies_.erase(it);
      break;
    }
    if (!connected_) break;
    if (DispatchOne()) continue;
    waiter_.WaitOnce(*this);
  }
  --depth_;
  pending_.erase(id);
  return reply;
}

void PageChannel::Reply(const wire::Message& request, wire::Message reply) {
  reply.id = request.id;
  Send(reply);
}

}  // namespace orv
