// The channel between the running program and later starts of it: a Unix socket per display in
// a private folder of the user.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "platform/one_instance.h"

namespace orv {

// The display part of a socket's name: the X display with its screen number dropped and the
// local host's spellings made one (":0", ":0.0" and "unix:0" are ":0"); '/' becomes '_'. Empty
// when `display` is unset or empty.
std::string DisplayKey(const char* display);

// Whether `path` is a folder (not a link) of this user that nobody else may enter.
bool IsPrivateFolder(const std::string& path);

// The folder for the sockets: $XDG_RUNTIME_DIR when it is such a private folder; else a private
// folder "orvdesk-one-XXXXXX" of this user in the temporary folder (the first one found, or a new
// one). Empty when there is none.
std::string InstanceFolder();

// The running program's listening socket. It answers only processes of this user; a request
// line is at most kMaxRequest bytes. The socket goes when the listener goes (unless another
// program's socket has taken its name meanwhile).
class InstanceSocket final : public InstanceListener {
 public:
  static constexpr size_t kMaxRequest = 1024;
  InstanceSocket(int listen_fd, std::string path, bool remove_folder);
  ~InstanceSocket() override;
  InstanceSocket(const InstanceSocket&) = delete;
  InstanceSocket& operator=(const InstanceSocket&) = delete;

 private:
  struct Connection {
    guint watch = 0;
    std::string received;
  };
  void Accept();
  // False once the connection is done with (answered or dropped).
  bool Read(int fd);
  void Drop(int fd);
  // Removes the socket (unless another program has put its own in its place) and the private
  // folder when this program made it and it is empty.
  void RemoveSocket();

  int listen_fd_;
  std::string path_;
  ino_t inode_ = 0;
  bool remove_folder_;
  guint listen_watch_ = 0;
  std::map<int, Connection> connections_;
  // Ended by a signal the program may not get back to this object's destructor: the socket
  // goes when the signal arrives.
  std::vector<guint> signal_sources_;
};

// ClaimInstance with the folder, the display key and the time to wait for an answer given.
InstanceClaim ClaimInstanceIn(const std::string& folder, const std::string& key,
                              const std::string& request, int answer_timeout_ms);

}  // namespace orv
