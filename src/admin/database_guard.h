// What keeps calendar-admin, run as root, inside the board's own files when
// the data directory belongs to the web server's user, who can put a link, a
// FIFO or another user's file where the database or its journal should be.
// Such a file is refused with one line before anything is opened; SQLite is
// kept from following a link itself, so a file swapped in after the check is
// refused too (RefuseLinksInSqlite, store/sqlite_link_guard.h).
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace calendar {

// path with its symbolic links resolved while each lies in a directory owned
// by the user running the tool (the installed board's link from cgi-bin, a
// link of root's own), and the directories leading to it made canonical. A
// link in anyone else's directory is left for RequireBoardFiles to refuse.
std::string TrustedDatabasePath(const std::string& path);

// Throws a Failure (kFailureBadInput) unless the database at path and each of
// its journals (-journal, -wal, -shm) that exists is a regular file, not a
// link, with no other hard link, owned by the owner of its directory or by
// the user running the tool. A missing database passes.
void RequireBoardFiles(const std::string& path);

// The board's file at path (one its directory's owner can replace), open for
// reading, or -1 when there is none. Throws a Failure (kFailureBadInput) for
// a file RequireBoardFiles refuses; checked on the opened file, so a file
// swapped in after the check is not read either. The caller closes it.
int OpenBoardFile(const std::string& path);

// An input file the site owner names, open for reading and closed by the
// destructor; a FIFO, a device or a directory is refused (kFailureNoInput)
// without waiting on it. Or standard input, which is not closed.
class InputFile {
 public:
  InputFile(const std::string& path, const std::string& what);
  static InputFile StandardInput();
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(const InputFile&) = delete;

  // Up to size bytes into buffer; 0 at the end. Throws a Failure
  // (kFailureNoInput) when reading fails.
  size_t Read(char* buffer, size_t size);

 private:
  InputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  int fd_;
  std::string name_;  // "export FILE", as failures name it
  bool owned_ = false;
};

// Throws a Failure (kFailureNoInput) unless path names an existing regular
// file (after links), checked on the opened file, never blocking on a FIFO.
void RequireRegularFile(const std::string& path, const std::string& what);

}  // namespace calendar
