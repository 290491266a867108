#include "platform/linux/web/bridge_server.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/linux/system/posix_file_system.h"
#include "platform/linux/system/socket_folders.h"
#include "shared/automation_error.h"
#include "shared/page_call_error.h"
#include "shared/page_channel.h"
#include "shared/utf16.h"

namespace orv {

// Waiting in the UI process keeps the main loop running: window events, the engine's own
// requests and nested page calls are served while a script runs in the page.
class BridgeServer::MainLoopWaiter final : public PageChannel::Waiter {
 public:
  void WaitOnce(PageChannel&) override { g_main_context_iteration(nullptr, TRUE); }
};

struct BridgeServer::Connection {
  std::unique_ptr<PageChannel> channel;
  GSource* source = nullptr;
  bool known = false;  // it showed one of the keys given to our web processes
  // The frames (page id, frame id) whose current document the UI process trusted when this
  // connection asked; calls are answered for these only.
  std::set<std::pair<uint64_t, uint64_t>> trusted_frames;
  pid_t peer = 0;  // the web process at the other end
  ~Connection() {
    if (source != nullptr) {
      g_source_destroy(source);
      g_source_unref(source);
    }
  }
};

BridgeServer::BridgeServer(const DocumentTrust& trust, Hooks hooks)
    : trust_(trust), hooks_(std::move(hooks)), waiter_(std::make_unique<MainLoopWaiter>()) {
  StartListening();
}

BridgeServer::~BridgeServer() {
  if (drop_idle_ != 0) g_source_remove(drop_idle_);
  if (lost_connection_timer_ != 0) g_source_remove(lost_connection_timer_);
  connections_.clear();
  ReleaseSocketFolder();
}

void BridgeServer::OnProcessTerminated() {
  if (lost_connection_timer_ != 0) {
    g_source_remove(lost_connection_timer_);
    lost_connection_timer_ = 0;
  }
}

void BridgeServer::ReleaseSocketFolder() {
  if (listen_watch_ != 0) g_source_remove(listen_watch_);
  listen_watch_ = 0;
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
  RemoveSocketFolder(socket_dir_);
  socket_dir_.clear();
}

void BridgeServer::StartListening() {
  // A private folder (0700) holds the socket; only this user's processes reach it.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string base =
      runtime != nullptr && g_file_test(runtime, G_FILE_TEST_IS_DIR) ? runtime : g_get_tmp_dir();
  // Folders of earlier runs that were killed go first.
  RemoveStaleSocketFolders(base);
  socket_dir_ = MakeSocketFolder(base);
  if (socket_dir_.empty()) return;
  socket_path_ = socket_dir_ + "/" + kSocketName;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, socket_path_.c_str());
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0) {
    return;
  }
  listen_watch_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<BridgeServer*>(self)->Accept();
        return G_SOURCE_CONTINUE;
      },
      this);
}

std::string BridgeServer::NewProcessKey() {
  std::optional<std::string> key = RandomHex(16);  // 128 bits
  if (!key) return {};                             // no key: this process cannot reach the bridge
  process_keys_.insert(*key);
  return *key;
}

void BridgeServer::Accept() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(fd);
      continue;
    }
    auto conn = std::make_unique<Connection>();
    Connection* raw = conn.get();
    conn->channel = std::make_unique<PageChannel>(
        fd, *waiter_,
        [this, raw](PageChannel&, wire::Message m) { HandleRequest(*raw, std::move(m)); });
    conn->peer = cred.pid;
    conn->channel->on_closed = [this, raw] {
      if (main_doc_.conn == raw) {
        main_doc_ = {};
        WatchLostConnection(raw->peer);
      }
      ScheduleDrop(0);
    };
    // The watch may run again while one of its own requests is being handled (a call that
    // runs script in the page, which calls back): it must be allowed to recurse.
    conn->source =
        g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_can_recurse(conn->source, TRUE);
    g_source_set_callback(
        conn->source,
        reinterpret_cast<GSourceFunc>(
            reinterpret_cast<void (*)()>(+[](gint, GIOCondition, gpointer data) -> gboolean {
              auto* c = static_cast<Connection*>(data);
              c->channel->OnReadable();
              return c->channel->connected() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            })),
        raw, nullptr);
    g_source_attach(conn->source, nullptr);
    connections_.push_back(std::move(conn));
  }
}

void BridgeServer::DropClosedConnections() {
  bool again = false;
  for (auto it = connections_.begin(); it != connections_.end();) {
    PageChannel& ch = *(*it)->channel;
    if (!ch.connected() && !ch.busy()) {
      it = connections_.erase(it);
    } else {
      again = again || !ch.connected();
      ++it;
    }
  }
  // A connection still on the stack of a running call goes once that call has returned.
  if (again) ScheduleDrop(50);
}

void BridgeServer::ScheduleDrop(unsigned delay_ms) {
  if (drop_idle_ != 0) return;
  drop_idle_ = g_timeout_add(
      delay_ms,
      [](gpointer self) -> gboolean {
        auto* server = static_cast<BridgeServer*>(self);
        server->drop_idle_ = 0;
        server->DropClosedConnections();
        return G_SOURCE_REMOVE;
      },
      this);
}

namespace {

// Whether the process runs (a process that has ended but is not yet reaped does not).
bool ProcessRuns(pid_t pid) {
  if (pid <= 0) return false;
  gchar* stat = nullptr;
  if (!g_file_get_contents(("/proc/" + std::to_string(pid) + "/stat").c_str(), &stat, nullptr,
                           nullptr)) {
    return false;
  }
  const char* end = std::strrchr(stat, ')');  // the state follows the command's name
  bool runs = end != nullptr && end[1] == ' ' && end[2] != 'Z' && end[2] != 'X';
  g_free(stat);
  return runs;
}

}  // namespace

// The main page's connection is gone. A web process that died is brought back by the
// termination handler; one that still runs has lost its bridge: reloading the page makes its
// extension connect again, so the page gets its window.external back.
void BridgeServer::WatchLostConnection(pid_t peer) {
  if (lost_connection_timer_ != 0) g_source_remove(lost_connection_timer_);
  lost_peer_ = peer;
  lost_connection_timer_ = g_timeout_add(
      300,
      [](gpointer self) -> gboolean {
        auto* server = static_cast<BridgeServer*>(self);
        server->lost_connection_timer_ = 0;
        if (server->main_doc_.conn == nullptr && ProcessRuns(server->lost_peer_)) {
          server->hooks_.reload();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

// A new document reports its facts; the trust unit decides. The answer is recorded for the
// frame, and a new top document of the main view replaces what was known of the old one.
bool BridgeServer::DecideTrust(Connection& conn, const wire::Trust& report) {
  uint64_t main_page = hooks_.main_page_id();
  DocumentFacts facts{.main_view = report.page_id == main_page, .main_frame = report.main_frame};
  for (const auto& origin : report.origins) facts.origins.push_back(Utf16ToUtf8(origin));
  bool trusted = client_ != nullptr && trust_.Trusts(facts);
  auto frame = std::make_pair(report.page_id, report.frame_id);
  if (facts.main_view && facts.main_frame) {
    // The frames of the page's earlier documents are gone, in this process and in any other
    // that showed the page before.
    for (auto& c : connections_) {
      std::erase_if(c->trusted_frames, [&](const auto& f) { return f.first == main_page; });
    }
    main_doc_ = trusted ? MainDocument{&conn, report.document_id, ++last_token_} : MainDocument{};
  }
  if (trusted) {
    conn.trusted_frames.insert(frame);
  } else {
    conn.trusted_frames.erase(frame);
  }
  return trusted;
}

void BridgeServer::HandleRequest(Connection& conn, wire::Message request) {
  PageChannel& ch = *conn.channel;
  if (!conn.known) {
    // The first word of one of our web processes is the key it was given; anything else on
    // the socket is not ours.
    const auto* hello = request.As<wire::Hello>();
    if (hello == nullptr || process_keys_.count(Utf16ToUtf8(hello->key)) == 0) {
      ch.Close();
      return;
    }
    conn.known = true;
    ch.Reply(request, wire::Make(wire::HelloReply{.accepted = true}));
    return;
  }
  if (const auto* report = request.As<wire::Trust>()) {
    wire::TrustReply reply{.trusted = DecideTrust(conn, *report)};
    if (reply.trusted) reply.methods = client_->GetExternal();
    ch.Reply(request, wire::Make(std::move(reply)));
    return;
  }
  if (auto* call = request.As<wire::Call>()) {
    // Answered only for a frame whose document was trusted, in the process that shows the
    // main view's trusted top document.
    bool frame_trusted =
        conn.trusted_frames.count(std::make_pair(call->page_id, call->frame_id)) != 0;
    if (!frame_trusted || main_doc_.conn != &conn || client_ == nullptr) {
      CallOutcome denied{.result = {},
                         .error = ErrorRecord{{}, u"Access is denied.", kAccessDenied}};
      ch.Reply(request, wire::Make(wire::CallReply{std::move(denied)}));
      return;
    }
    served_.push_back(ServedCall{&conn, call->page_id, false, main_doc_.token});
    CallOutcome out = client_->CallExternal(call->dispid, call->args);
    bool kept_alive = served_.back().kept_alive;
    served_.pop_back();
    ch.Reply(request, wire::Make(wire::CallReply{std::move(out)}));
    // The call has returned to the page: navigations held meanwhile go ahead.
    if (kept_alive) hooks_.release_navigations();
    return;
  }
  // The web process asks nothing else of the UI process.
  ch.Close();
}

void BridgeServer::KeepPageAlive() {
  if (served_.empty() || served_.back().kept_alive) return;
  // A new document that is already on its way would replace the page under the running call
  // once the page's event loop turns: this call waits with the page still, as other calls do.
  if (hooks_.page_being_replaced()) return;
  served_.back().kept_alive = true;
  hooks_.hold_navigations();
  Connection* conn = served_.back().conn;
  // The extension then waits for this call's answer by turning the page's own event loop.
  if (conn->channel->connected()) {
    conn->channel->Request(wire::Make(wire::KeepAlive{.page_id = served_.back().page_id}));
  }
}

std::optional<wire::ScriptReply> BridgeServer::AskMainDocument(std::u16string_view script) {
  if (main_doc_.conn == nullptr || !main_doc_.conn->channel->connected()) return std::nullopt;
  wire::Message request = wire::Make(wire::Script{.page_id = hooks_.main_page_id(),
                                                  .document_id = main_doc_.document_id,
                                                  .own_world = false,
                                                  .script = std::u16string(script)});
  if (!wire::Fits(request)) {
    throw AutomationError(kOutOfMemory, "The script is too large to pass to the page.");
  }
  std::optional<wire::Message> reply = main_doc_.conn->channel->Request(std::move(request));
  auto* answer = reply ? reply->As<wire::ScriptReply>() : nullptr;
  if (answer == nullptr)
    throw AutomationError(kUnexpected, "The page went away while its script ran.");
  return std::move(*answer);
}

void BridgeServer::RunScript(std::u16string_view script) {
  std::optional<wire::ScriptReply> reply = AskMainDocument(script);
  if (!reply) throw AutomationError(kUnexpected, "There is no page to run script in.");
  if (!reply->ran) throw AutomationError(kUnexpected, Utf16ToUtf8(reply->text));
}

PageDocument BridgeServer::CallingDocument() const {
  return served_.empty() ? PageDocument{} : PageDocument{served_.back().token};
}

void BridgeServer::RunScriptIn(PageDocument document, std::u16string_view script) {
  if (document.id == 0 || document.id != main_doc_.token) {
    throw AutomationError(kUnexpected, "The page that asked is no longer shown.");
  }
  RunScript(script);
}

}  // namespace orv
