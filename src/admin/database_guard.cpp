/*
 * Checks the database file and its journals before calendar-admin touches them, refusing a
 * symbolic link, a second hard link, a non-regular file or a file owned by another user.
 * PathHandle opens with O_PATH and O_NOFOLLOW, so a link is examined as itself and nothing is
 * read. RequireOwnStatus holds the tests shared by RequireBoardFiles, which works by path, and
 * OpenBoardFile, which checks the descriptor it returns. TrustedDatabasePath follows only links in
 * directories the effective user owns. InputFile wraps a named regular file, or standard input,
 * for reading.
 */
#include "admin/database_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "admin/admin_failure.h"
#include "base/failure.h"

namespace calendar {

namespace fs = std::filesystem;

namespace {

// The file at path, opened without following a link or touching a device.
class PathHandle {
 public:
  explicit PathHandle(const std::string& path)
      : fd_(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}
  ~PathHandle() {
    if (fd_ >= 0) close(fd_);
  }
  PathHandle(const PathHandle&) = delete;
  PathHandle& operator=(const PathHandle&) = delete;
  bool exists() const { return fd_ >= 0; }
  struct stat Status() const {
    // Zero-initialised, so a failed fstat yields mode 0, which is neither a link nor a regular
    // file and is therefore refused.
    struct stat status {};
    fstat(fd_, &status);
    return status;
  }

 private:
  int fd_;
};

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  ThrowBadInput(path + " " + why + "; refused, nothing changed");
}

void RequireOwnStatus(const std::string& path, const struct stat& status, uid_t directory_owner) {
  if (S_ISLNK(status.st_mode)) Refuse(path, "is a symbolic link");
  if (!S_ISREG(status.st_mode)) Refuse(path, "is not a regular file");
  // A second hard link would let the same inode be reached and changed through another name.
  if (status.st_nlink != 1) Refuse(path, "has another hard link");
  // Accepts either the directory's owner or the effective user, which is root when the tool runs
  // as root.
  if (status.st_uid != directory_owner && status.st_uid != geteuid()) {
    Refuse(path, "belongs to user " + std::to_string(status.st_uid) + ", not to its directory's owner");
  }
}

void RequireOwnFile(const std::string& path, uid_t directory_owner, bool optional) {
  const PathHandle file(path);
  if (!file.exists()) {
    // This errno comes from PathHandle's open. A missing optional file passes; any other error,
    // such as EACCES, is reported as missing input.
    if (errno == ENOENT && optional) return;
    ThrowNoInput(path + ": " + std::strerror(errno));
  }
  RequireOwnStatus(path, file.Status(), directory_owner);
}

uid_t DirectoryOwner(const std::string& path) {
  struct stat directory;
  const std::string parent = fs::absolute(path).parent_path().string();
  if (stat(parent.c_str(), &directory) != 0) ThrowNoInput(parent + ": " + std::strerror(errno));
  return directory.st_uid;
}

}  // namespace

std::string TrustedDatabasePath(const std::string& given) {
  std::error_code error;
  fs::path path = fs::absolute(given, error);
  // Stops after 40 links, so a loop of links cannot run forever.
  for (int links = 0; links < 40; ++links) {
    const fs::path parent = fs::weakly_canonical(path.parent_path(), error);
    // Returns the given path unchanged if its parent cannot be made canonical.
    if (error) return given;
    path = parent / path.filename();
    struct stat link, directory;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    // Stops at a link whose directory another user owns and returns the link's path, so
    // RequireBoardFiles refuses it.
    if (stat(parent.c_str(), &directory) != 0 || directory.st_uid != geteuid()) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    // Resolves a relative target against the link's directory. For example, /cgi-bin/calendar.mdb
    // pointing to ../data/calendar.mdb gives /cgi-bin/../data/calendar.mdb, and the next round
    // canonicalises that to /data/calendar.mdb.
    path = target.is_absolute() ? target : parent / target;
  }
  return path.string();
}

void RequireBoardFiles(const std::string& path) {
  const uid_t owner = DirectoryOwner(path);
  RequireOwnFile(path, owner, true);
  // Checks SQLite's rollback journal, write-ahead log and shared-memory file; each may be absent.
  for (const char* journal : {"-journal", "-wal", "-shm"}) RequireOwnFile(path + journal, owner, true);
}

int OpenBoardFile(const std::string& path) {
  // O_NOFOLLOW makes a final link fail with ELOOP, which is reported as a refusal. O_NONBLOCK
  // keeps a FIFO from blocking, and O_NOCTTY keeps a terminal device from becoming the controlling
  // terminal.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return -1;
  if (fd < 0 && errno == ELOOP) Refuse(path, "is a symbolic link");
  if (fd < 0) ThrowNoInput(path + ": " + std::strerror(errno));
  struct stat status {};
  fstat(fd, &status);
  // Checks the status of the descriptor actually opened, so a file swapped in afterwards is never
  // read. The descriptor is closed before the failure is rethrown.
  try {
    RequireOwnStatus(path, status, DirectoryOwner(path));
  } catch (...) {
    close(fd);
    throw;
  }
  return fd;
}

namespace {

// The input file at path, open for reading; throws unless it is a regular
// file. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
int OpenInput(const std::string& path, const std::string& what) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowNoInput(what + " " + path + ": " + std::strerror(errno));
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    ThrowNoInput(what + " " + path + " is not a regular file");
  }
  return fd;
}

}  // namespace

// Opens the file and closes it at once, only to run OpenInput's checks.
void RequireRegularFile(const std::string& path, const std::string& what) { close(OpenInput(path, what)); }

InputFile::InputFile(const std::string& path, const std::string& what)
    : fd_(OpenInput(path, what)), name_(what + " " + path), owned_(true) {}

InputFile InputFile::StandardInput() { return InputFile(STDIN_FILENO, "standard input"); }

InputFile::~InputFile() {
  if (owned_) close(fd_);
}

// Moves ownership to the new object; the source no longer closes the descriptor.
InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)), owned_(other.owned_) {
  other.owned_ = false;
}

size_t InputFile::Read(char* buffer, size_t size) {
  for (;;) {
    // Retries a read interrupted by a signal. A return of 0 means the end of the input.
    const ssize_t n = read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ThrowNoInput("reading " + name_ + ": " + std::strerror(errno));
  }
}

}  // namespace calendar
