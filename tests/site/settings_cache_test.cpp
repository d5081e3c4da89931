#include "site/settings_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/failure.h"

using namespace calendar;

namespace {

namespace fs = std::filesystem;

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
};

// Rewrites in place at the same size within one clock tick of the file
// system: the stamp alone cannot tell them apart.
TEST_F(SettingsCacheTest, SeesEveryRewriteAtOnce) {
  SettingsCache cache(path_);
  EXPECT_EQ(cache.Current().title, DefaultSiteSettings().title);
  for (const char* title : {"aaaa", "bbbb", "cccc"}) {
    Write(std::string("title = ") + title + "\n");
    EXPECT_EQ(cache.Current().title, title);
  }
  fs::remove(path_);
  EXPECT_EQ(cache.Current().title, DefaultSiteSettings().title);
}

TEST_F(SettingsCacheTest, KeepsASettledFileAndNoticesItsChange) {
  Write("title = old\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  SettingsCache cache(path_);
  EXPECT_EQ(cache.Current().title, "old");
  EXPECT_EQ(cache.Current().title, "old");
  // Replaced the way editors save: a new file renamed over the old one.
  std::ofstream((dir_ / "new.conf").string()) << "title = new\n";
  fs::rename(dir_ / "new.conf", path_);
  EXPECT_EQ(cache.Current().title, "new");
}

TEST_F(SettingsCacheTest, AFailedFileFailsUntilMended) {
  SettingsCache cache(path_);
  Write("view = mobile\n");
  EXPECT_THROW(cache.Current(), Failure);
  EXPECT_THROW(cache.Current(), Failure);
  Write("view = modern\n");
  EXPECT_EQ(cache.Current().view, SiteView::kModern);
}

}  // namespace
