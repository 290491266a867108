// The UI process's end of the page bridge: the private socket the web extensions connect to,
// the key each web process of the main view must show first, the trust each new document gets
// (decided by DocumentTrust), the calls of trusted frames, and the scripts the shell runs in
// the page. Knows no WebKit: what it needs of the view comes through its hooks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/web/document_trust.h"
#include "platform/page_host.h"
#include "shared/wire.h"

namespace orv {

class BridgeServer {
 public:
  struct Hooks {
    std::function<uint64_t()> main_page_id;  // the main view's page
    std::function<void()> reload;            // loads the main view's page again
    // Navigations of the main view held while a call keeps its page alive.
    std::function<void()> hold_navigations;
    std::function<void()> release_navigations;
    std::function<bool()> page_being_replaced;  // a new document is about to replace the page
  };

  // Listens in a private folder of its own (0700) under $XDG_RUNTIME_DIR, else the temporary
  // folder; folders that killed runs left there go first.
  BridgeServer(const DocumentTrust& trust, Hooks hooks);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  const std::string& socket_dir() const { return socket_dir_; }
  const std::string& socket_path() const { return socket_path_; }
  // Stops listening and removes the socket with its folder; connections already made keep
  // working.
  void ReleaseSocketFolder();

  // A key for a web process that is starting: a connection that shows it is one of ours.
  // Empty when no random key could be had (that process then cannot reach the bridge).
  std::string NewProcessKey();
  // The main view's web process died (the view reloads by itself).
  void OnProcessTerminated();

  void SetClient(PageHostClient* client) { client_ = client; }
  void KeepPageAlive();
  void RunScript(std::u16string_view script);
  PageDocument CallingDocument() const;
  void RunScriptIn(PageDocument document, std::u16string_view script);

 private:
  struct Connection;
  class MainLoopWaiter;

  void StartListening();
  void Accept();
  void HandleRequest(Connection& conn, wire::Message request);
  bool DecideTrust(Connection& conn, const wire::Trust& report);
  // Sends a script to the current trusted top document and waits for its outcome.
  std::optional<wire::ScriptReply> AskMainDocument(std::u16string_view script);
  void DropClosedConnections();
  void ScheduleDrop(unsigned delay_ms);
  void WatchLostConnection(pid_t peer);

  const DocumentTrust& trust_;
  Hooks hooks_;
  PageHostClient* client_ = nullptr;
  std::string socket_dir_;
  std::string socket_path_;
  int listen_fd_ = -1;
  unsigned listen_watch_ = 0;
  std::unique_ptr<MainLoopWaiter> waiter_;
  std::vector<std::unique_ptr<Connection>> connections_;
  // The keys handed to the main context's web processes; a connection that shows none of them
  // is not one of ours and is closed.
  std::set<std::string> process_keys_;
  // The main view's top document while it is a trusted one: the connection of its process, the
  // number that process gave it, and the number the shell knows it by (PageDocument).
  struct MainDocument {
    Connection* conn = nullptr;
    uint64_t document_id = 0;
    uint64_t token = 0;
  };
  MainDocument main_doc_;
  uint64_t last_token_ = 0;
  unsigned drop_idle_ = 0;
  unsigned lost_connection_timer_ = 0;
  pid_t lost_peer_ = 0;
  // The page calls being served, innermost last.
  struct ServedCall {
    Connection* conn;
    uint64_t page_id;
    bool kept_alive;
    uint64_t token;  // the top document it was made under
  };
  std::vector<ServedCall> served_;
};

}  // namespace orv
