// The POSIX side of the file system that other platform code uses too: which symbolic links a
// write may follow, where a write really lands, sockets that are the user's own, and names
// nobody can guess for files in shared folders.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace orv {

// Whether a write of `user` may follow a symbolic link owned by `link_owner` in a folder with
// the mode `folder_mode` owned by `folder_owner`. In a folder everyone may write to whose
// sticky bit is set (/tmp), only links of the user or of the folder's owner are followed, as
// the kernel's protected_symlinks does for opening; everywhere else every link is.
bool MayFollowLink(mode_t folder_mode, uid_t folder_owner, uid_t link_owner, uid_t user);

// The file a write to `path` replaces: `path` itself, or the file at the end of its chain of
// symbolic links. Nothing when a link of the chain may not be followed (MayFollowLink, for this
// process's user), when the chain is too long or cannot be read, or when it ends at no file
// (a write does not create the file a dangling link names).
std::optional<std::string> WriteTarget(const std::string& path);

// Whether `path` is a socket of this process's user: itself, not a link to one.
bool IsOwnSocket(const std::string& path);

// `bytes` random bytes from the kernel as lower-case hexadecimal (2 * bytes characters), for
// names another user cannot guess; nothing when the kernel gives none.
std::optional<std::string> RandomHex(size_t bytes);

}  // namespace orv
