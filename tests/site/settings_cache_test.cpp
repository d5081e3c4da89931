#include "site/settings_cache.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/failure.h"

using namespace calendar;

namespace {

namespace fs = std::filesystem;

class SetClock : public Clock {
 public:
  long long Now() const override { return now; }
  long long now = 0;
};

// The latest of a file's modification and change times, in seconds.
long long StampSeconds(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
}

// Counts the times a file is opened, from the kernel's notices.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~OpenCounter() { close(fd_); }
  // The opens since the last call (the kernel folds notices of one kind
  // left unread into one).
  int Opens() {
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(fd_, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        opens += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
    }
    return opens;
  }

 private:
  int fd_;
};

class SettingsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("settings-cache-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "calendar.conf").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::trunc) << bytes; }

  fs::path dir_;
  std::string path_;
  SetClock clock_;
};

// Rewrites in place at the same size within one clock tick of the file
// system: the stamp alone cannot tell them apart.
TEST_F(SettingsCacheTest, SeesEveryRewriteAtOnce) {
  SettingsCache cache(path_, clock_);
  EXPECT_EQ(cache.Current().title, DefaultSiteSettings().title);
  for (const char* title : {"aaaa", "bbbb", "cccc"}) {
    Write(std::string("title = ") + title + "\n");
    clock_.now = StampSeconds(path_) + 1;
    EXPECT_EQ(cache.Current().title, title);
  }
  fs::remove(path_);
  EXPECT_EQ(cache.Current().title, DefaultSiteSettings().title);
}

// A file younger than two seconds is read at every call, an older one once.
TEST_F(SettingsCacheTest, KeepsASettledFileAndNoticesItsChange) {
  Write("title = old\n");
  OpenCounter counter(path_);
  SettingsCache cache(path_, clock_);
  clock_.now = StampSeconds(path_) + 1;
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(cache.Current().title, "old");
    EXPECT_EQ(counter.Opens(), 1) << "young, call " << call;
  }
  clock_.now = StampSeconds(path_) + 2;
  EXPECT_EQ(cache.Current().title, "old");
  EXPECT_EQ(counter.Opens(), 1);
  EXPECT_EQ(cache.Current().title, "old");
  EXPECT_EQ(counter.Opens(), 0) << "settled";
  // Replaced the way editors save: a new file renamed over the old one.
  std::ofstream((dir_ / "new.conf").string()) << "title = new\n";
  fs::rename(dir_ / "new.conf", path_);
  EXPECT_EQ(cache.Current().title, "new");
}

TEST_F(SettingsCacheTest, AFailedFileFailsUntilMended) {
  SettingsCache cache(path_, clock_);
  Write("view = mobile\n");
  EXPECT_THROW(cache.Current(), Failure);
  EXPECT_THROW(cache.Current(), Failure);
  Write("view = modern\n");
  EXPECT_EQ(cache.Current().view, SiteView::kModern);
}

}  // namespace
