#include "shared/page_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "shared/automation_error.h"

namespace orv {

PageChannel::PageChannel(int fd, Waiter& waiter, RequestHandler handler)
    : fd_(fd), waiter_(waiter), handler_(std::move(handler)) {
  int flags = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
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

void PageChannel::Close() {
  MarkClosed();
}

bool PageChannel::ReadAvailable() {
  if (!connected_) return false;
  for (;;) {
    if (in_pos_ > 0 && in_pos_ * 2 >= in_.size()) {
      in_.erase(0, in_pos_);
      in_pos_ = 0;
    }
    size_t at = in_.size();
    // Small reads for small frames: the buffer is zero-filled as it grows, which would cost a
    // few microseconds per call at 256 KiB. Large reads while a large frame is coming in.
    size_t want = 16 * 1024;
    auto len = wire::PayloadLength(std::string_view(in_.data() + in_pos_, at - in_pos_));
    if (len && *len + wire::kHeaderSize > at - in_pos_ + want) want = 256 * 1024;
    in_.resize(at + want);
    ssize_t n = recv(fd_, in_.data() + at, want, 0);
    in_.resize(at + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n > 0) {
      if (static_cast<size_t>(n) < want) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    MarkClosed();
    return false;
  }
}

void PageChannel::PollOnce() {
  if (!connected_) return;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, -1);
  } while (r < 0 && errno == EINTR);
  ReadAvailable();
}

bool PageChannel::Send(const wire::Message& message) {
  if (!connected_) return false;
  // The encode buffer is reused; sending never runs other code, so it is never shared.
  out_.clear();
  if (!wire::Encode(message, out_)) return false;  // too large for a frame: nothing is sent
  std::string_view rest = out_;
  while (!rest.empty()) {
    ssize_t n = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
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
  std::string_view avail(in_.data() + in_pos_, in_.size() - in_pos_);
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
  if (!wire::Fits(request)) return std::nullopt;  // the connection stays as it is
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
  if (!wire::Fits(reply)) {
    // The answer cannot cross in one frame: the request fails instead, and the connection
    // stays up for the next one.
    static constexpr std::u16string_view kTooLarge =
        u"The answer is too large to pass between the shell and the page.";
    wire::Message failed{.id = reply.id, .body = {}};
    if (reply.As<wire::CallReply>() != nullptr) {
      failed.body = wire::CallReply{
          .outcome = {.result = {},
                      .error = ErrorRecord{{}, std::u16string(kTooLarge), kOutOfMemory}}};
    } else if (reply.As<wire::ScriptReply>() != nullptr) {
      failed.body = wire::ScriptReply{.ran = false, .text = std::u16string(kTooLarge)};
    } else {
      // The other replies carry a few fields only; a failed one of the same kind says no.
      std::visit([&failed](const auto& body) { failed.body = std::decay_t<decltype(body)>{}; },
                 reply.body);
    }
    reply = std::move(failed);
  }
  Send(reply);
}

}  // namespace orv
