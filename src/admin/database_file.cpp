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
#include "admin/board_schema.h"
#include "admin_settings.h"
#include "gateway/failure.h"
#include "store/access_file.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"

namespace fs = std::filesystem;

namespace {

std::string SystemError(const std::string& doing) { return doing + ": " + std::strerror(errno); }

}  // namespace

std::string DefaultDatabasePath() {
  const fs::path installed = fs::path(kBoardCgiBinDir) / "calendar.mdb";
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(installed, error);
  return error ? installed.string() : resolved.string();
}

void RequireRegularFile(const std::string& path, const std::string& what) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) ThrowInternal(SystemError(what + " " + path), kFailureNoInput);
  if (!S_ISREG(status.st_mode)) ThrowInternal(what + " " + path + " is not a regular file", kFailureNoInput);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool HasSqliteHeader(const std::string& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // and its NUL
  char start[sizeof kHeader] = {};
  std::ifstream file(path, std::ios::binary);
  return file.read(start, sizeof start) && std::memcmp(start, kHeader, sizeof kHeader) == 0;
}

std::unique_ptr<CalendarStore> OpenBoardStore(const std::string& path) {
  RequireRegularFile(path, "database");
  {
    SqliteDatabase probe(path, path, SqliteDatabase::Mode::kReadOnly);
    RequireBoardTable(probe, "database " + path);
  }
  return OpenSqliteStore(path, path);
}

namespace {

// path with every symbolic link at its end followed, even one that points to
// a file not made yet (the board's cgi-bin link before the first request).
fs::path FollowLinks(fs::path path) {
  std::error_code error;
  for (int links = 0; links < 40 && fs::is_symlink(path, error); ++links) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

}  // namespace

DatabaseTarget::DatabaseTarget(const std::string& path) {
  path_ = FollowLinks(path).string();
  int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    if (IsAccessDatabase(path_)) {
      ThrowInternal("database " + path + " is still the old board's Access file; move it aside and import it with "
                    "\"calendar-admin import-access\"",
                    kFailureBadInput);
    }
    return;
  }
  if (fd < 0) {
    ThrowInternal(SystemError("creating database " + path), kFailureCannotCreate);
  }
  created_ = true;
  struct stat directory;
  const std::string parent = fs::absolute(path_).parent_path().string();
  if (geteuid() == 0 && stat(parent.c_str(), &directory) == 0 && fchown(fd, directory.st_uid, directory.st_gid) != 0) {
    close(fd);
    ThrowInternal(SystemError("giving database " + path + " its directory's owner"), kFailureCannotCreate);
  }
  close(fd);
}

DatabaseTarget::~DatabaseTarget() {
  if (created_) unlink(path_.c_str());
}

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) {
  temporary_ = path + ".tmp-XXXXXX";
  fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) ThrowInternal(SystemError("creating " + path), kFailureCannotCreate);
  // mkostemp makes the file 0600; a copy gets the mode of a new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temporary_.c_str());
}

void ReplacingFile::Commit() {
  const bool synced = fsync(fd_) == 0;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed) ThrowInternal(SystemError("writing " + path_), kFailureCannotCreate);
  if (rename(temporary_.c_str(), path_.c_str()) != 0) ThrowInternal(SystemError("writing " + path_), kFailureCannotCreate);
  committed_ = true;
}
