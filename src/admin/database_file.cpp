/*
 * Finds, checks and opens the board's database, and makes the files commands write beside it.
 * OpenBoardStore runs the guard checks only on an SQLite path before handing it to OpenAdminStore;
 * a PostgreSQL connection string skips them. DatabaseTarget creates a missing database file
 * exclusively and deletes it in its destructor unless Keep was called. ReplacingFile writes into a
 * mkostemp temporary in the target's directory, and only Commit's rename puts it at the real path,
 * so readers see either the old file or the complete new one.
 */
#include "admin/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "admin/admin_command.h"
#include "admin/admin_failure.h"
#include "store/board_schema.h"
#include "admin/database_guard.h"
#include "admin_settings.h"
#include "base/failure.h"
#include "store/access_file.h"
#include "store/store_location.h"

namespace calendar {

namespace fs = std::filesystem;

namespace {

// Appends the text of errno, so it has to be built right after the failing system call.
std::string SystemError(const std::string& doing) { return doing + ": " + std::strerror(errno); }

}  // namespace

std::string DefaultDatabasePath() { return TrustedDatabasePath((fs::path(kBoardCgiBinDir) / kDatabaseFileName).string()); }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool HasSqliteHeader(const std::string& path) {
  // sizeof kHeader is 16, the 15 characters plus the terminator, so the comparison also requires a
  // zero byte after the text.
  static constexpr char kHeader[] = "SQLite format 3";  // and its NUL
  char start[sizeof kHeader] = {};
  std::ifstream file(path, std::ios::binary);
  // A file shorter than 16 bytes makes the read fail and counts as not SQLite.
  return file.read(start, sizeof start) && std::memcmp(start, kHeader, sizeof kHeader) == 0;
}

bool IsPostgresDatabase(const std::string& database) { return IsConnectionString(database); }

std::string DatabaseName(const std::string& database) {
  return IsPostgresDatabase(database) ? "the PostgreSQL database" : database;
}

std::unique_ptr<CalendarStore> OpenAdminStore(const std::string& database) {
  return OpenStore(StoreLocation::Of(database), kAdminApplicationName);
}

std::unique_ptr<CalendarStore> OpenBoardStore(const std::string& path) {
  // Runs the checks in this order: links and ownership of the file and its journals, a regular
  // file, then the board's table.
  if (!IsPostgresDatabase(path)) {
    RequireBoardFiles(path);
    RequireRegularFile(path, "database");
    RequireBoardTableIn(path);
  }
  return OpenAdminStore(path);
}

DatabaseTarget::DatabaseTarget(const std::string& path) {
  path_ = path;
  RequireBoardFiles(path_);
  // O_EXCL creates the file only when nothing is at path, so an existing file or link yields
  // EEXIST and is never truncated or followed.
  int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // An existing file is not recorded as created, so the destructor leaves it alone. Only an Access
  // file is refused.
  if (fd < 0 && errno == EEXIST) {
    if (IsAccessDatabase(path_)) {
      ThrowBadInput("database " + path + " is still the old board's Access file; move it aside and import it with "
                    "\"calendar-admin import-access\"");
    }
    return;
  }
  if (fd < 0) {
    ThrowCannotCreate(SystemError("creating database " + path));
  }
  created_ = true;
  struct stat directory;
  const std::string parent = fs::absolute(path_).parent_path().string();
  // Only when run as root, hands the new file to the parent directory's user and group, so the web
  // server can open it. If the stat of the parent fails, the chown is skipped.
  if (geteuid() == 0 && stat(parent.c_str(), &directory) == 0 && fchown(fd, directory.st_uid, directory.st_gid) != 0) {
    close(fd);
    ThrowCannotCreate(SystemError("giving database " + path + " its directory's owner"));
  }
  close(fd);
}

DatabaseTarget::~DatabaseTarget() {
  if (created_) unlink(path_.c_str());
}

// Masks the mode to the owner's read and write bits: 0644 becomes 0600, and 0400 stays 0400.
ReplacingFile::ReplacingFile(const std::string& path, mode_t mode) : path_(path), mode_(mode & 0600) {
  // Beside path in its canonical directory: SQLite refuses a path through a link.
  std::error_code error;
  const fs::path absolute = fs::absolute(path);
  const fs::path directory = fs::weakly_canonical(absolute.parent_path(), error);
  // Falls back to the plain absolute parent when canonicalising fails. mkostemp replaces the six
  // X's with a unique suffix.
  temporary_ = ((error ? absolute.parent_path() : directory) / absolute.filename()).string() + ".tmp-XXXXXX";
  fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) ThrowCannotCreate(SystemError("creating " + path));
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temporary_.c_str());
}

void ReplacingFile::Commit() {
  // mkostemp made the file 0600, what it holds being for the site owner
  // only; a narrower mode comes last, so that its owner could write it.
  if (mode_ != 0600 && fchmod(fd_, mode_) != 0) ThrowCannotCreate(SystemError("writing " + path_));
  // Attempts both fsync and close before checking either, so the descriptor is closed even after a
  // failed sync. Setting fd_ to -1 keeps the destructor from closing it twice.
  const bool synced = fsync(fd_) == 0;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed) ThrowCannotCreate(SystemError("writing " + path_));
  // The rename is within one directory, so path is replaced in one step. If it fails, committed_
  // stays false and the destructor deletes the temporary.
  if (rename(temporary_.c_str(), path_.c_str()) != 0) ThrowCannotCreate(SystemError("writing " + path_));
  committed_ = true;
}

}  // namespace calendar
