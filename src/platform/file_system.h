// Whole-file operations on local files. Paths are UTF-16 and converted at the system boundary.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The separator between a folder and a name on this system.
#ifdef _WIN32
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

// Whether the name is an absolute path here: it contains ":\" (a drive path) or, on this
// system, begins with the separator.
bool IsAbsolutePath(std::u16string_view path);

bool IsRegularFile(std::u16string_view path);
bool IsDirectory(std::u16string_view path);
// Creates one folder level; false when it could not be created.
bool CreateDirectory(std::u16string_view path);
// Creates the folder and any missing parents; true when the folder exists afterwards.
bool CreateDirectories(std::u16string_view path);

// All bytes of a regular file, or nothing when it is missing, a folder or unreadable.
std::optional<std::string> ReadWholeFile(std::u16string_view path);

// Replaces the file with the bytes: they go into a temporary file in the same folder, which is
// flushed and then renamed over the target, so the target is either the old file or the whole
// new one, never a part. False on any failure (the folder must exist). A new file gets the
// usual permissions; a replaced file keeps its mode. A symbolic link is written through to the
// file it names, except another user's link in a folder everyone may write to with the sticky
// bit set (/tmp): that write fails and writes nothing.
bool WriteWholeFileAtomic(std::u16string_view path, std::string_view bytes);

// Writes a file in pieces without ever leaving a partial target: the bytes go into a
// temporary file beside the target, which Commit flushes and renames over it. A writer that is
// not committed removes its temporary file.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::u16string_view path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // False when the temporary file could not be created (the folder is missing, the target is
  // a folder, no rights) or a write failed.
  bool ok() const { return fd_ >= 0 && !failed_; }
  bool Write(std::string_view bytes);
  // True when the whole file is in place.
  bool Commit();

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  bool keep_mode_ = false;
  unsigned mode_ = 0;
};

// Copies the regular file `from` over `to`, replacing a file that is there; the copy goes
// through a temporary file beside `to`, so `to` is never left half written. False when `from`
// is missing, not a regular file or unreadable, or `to` cannot be written.
bool CopyFileReplacing(std::u16string_view from, std::u16string_view to);

// Deletes a file; false when the system refuses.
bool DeleteFile(std::u16string_view path);

}  // namespace orv
