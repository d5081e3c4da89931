// A store the board cannot use: a file that is not a database, a directory in
// its place, read-only files, a full disk. Each request that needs what is
// missing gets the error page with status 500, never a crash, and whatever
// the store held before stays as it was and readable.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "reliability/board_probe.h"
#include "reliability/cgi_process.h"
#include "support/cgi_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string kInternalError = "500 Internal Server Error";
const std::string kNoRoom = "507 Insufficient Storage";

// RunCgi under limits.
CgiResult RunAs(const std::string& program, const std::map<std::string, std::string>& env, const std::string& body,
                const ChildLimits& limits) {
  CgiProcess p(program, env, limits);
  p.Send(body);
  return p.Finish();
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The files in dir with their contents.
std::map<std::string, std::string> Listing(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    files[entry.path().string()] = entry.is_regular_file() ? FileBytes(entry.path()) : "(directory)";
  }
  return files;
}

// The failure description shown on an error page.
std::string FailureShown(const std::string& output) {
  const std::string page = Utf8(output);
  size_t from = page.find("<PRE>"), to = page.find("</PRE>");
  return from == std::string::npos || to == std::string::npos ? "" : page.substr(from + 5, to - from - 5);
}

// The three kinds of request, each of which opens the store.
struct Request {
  const char* name;
  std::map<std::string, std::string> env;
  std::string body;
};

std::vector<Request> EveryKindOfRequest() {
  const std::string save = EditorSubmission("19980720.dat", "新しい書き込み");
  return {{"month", GetEnv("month=199807"), ""},
          {"editor", GetEnv("date=19980720.dat"), ""},
          {"save", PostEnv(save), save}};
}

// Two entries saved in July 1998; returns the rows they made.
std::vector<StoredRow> SeedEntries(const std::string& program, const std::string& database) {
  for (const auto& [key, text] : {std::pair{"19980701.dat", "一日目"}, {"19980720.dat", "二十日 'x' 100%"}}) {
    std::string body = EditorSubmission(key, text);
    CgiResult r = RunCgi(program, PostEnv(body), body);
    if (r.exit_status != 0) throw std::runtime_error("seeding failed");
  }
  return ReadRows(database);
}

// Whether the month page of July 1998 shows the seeded entries.
void ExpectEntriesShown(const std::string& program, const ChildLimits& limits) {
  CgiResult month = RunAs(program, GetEnv("month=199807"), "", limits);
  ASSERT_EQ(StatusOf(month.output), "200 OK") << Utf8(month.output);
  std::map<int, std::string> cells = MonthCells(month.output);
  EXPECT_EQ(cells[1], "一日目");
  EXPECT_EQ(cells[20], "二十日 'x' 100%");
}

struct Unusable {
  const char* name;
  void (*make)(const fs::path& database);
};

class UnusableStore : public testing::TestWithParam<Unusable> {};

TEST_P(UnusableStore, EveryRequestGetsTheErrorPageAndNothingChanges) {
  BoardDirectory board;
  GetParam().make(board.database());
  const auto before = Listing(board.path());
  for (const Request& request : EveryKindOfRequest()) {
    CgiResult r = RunCgi(board.program(), request.env, request.body);
    EXPECT_EQ(r.exit_status, 1) << request.name;
    EXPECT_TRUE(IsErrorPage(r.output, kInternalError)) << request.name << ":\n" << Utf8(r.output);
  }
  EXPECT_EQ(Listing(board.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnusableStore,
                         testing::Values(Unusable{"FileThatIsNoDatabase",
                                                  [](const fs::path& database) {
                                                    std::ofstream out(database, std::ios::binary);
                                                    for (int n = 0; n < 200; ++n)
                                                      out << "Minutes of the meeting, line " << n << "\r\n";
                                                  }},
                                         Unusable{"DirectoryInItsPlace",
                                                  [](const fs::path& database) {
                                                    fs::create_directory(database);
                                                    std::ofstream(database / "notes.txt") << "kept";
                                                  }}),
                         [](const testing::TestParamInfo<Unusable>& test) { return test.param.name; });

// Root is not bound by permissions, so the requests run as "nobody" there.
ChildLimits Unprivileged() { return ChildLimits{geteuid() == 0, -1}; }

struct ReadOnly {
  const char* name;
  fs::perms directory;
  fs::perms database;
};

class ReadOnlyStore : public testing::TestWithParam<ReadOnly> {};

TEST_P(ReadOnlyStore, EntriesStayReadableAndASaveGetsTheErrorPage) {
  BoardDirectory board;
  const std::vector<StoredRow> seeded = SeedEntries(board.program(), board.database());
  fs::permissions(board.database(), GetParam().database);
  fs::permissions(board.path(), GetParam().directory);

  ExpectEntriesShown(board.program(), Unprivileged());
  CgiResult editor = RunAs(board.program(), GetEnv("date=19980720.dat"), "", Unprivileged());
  EXPECT_EQ(EditorText(editor.output), "二十日 'x' 100%");
  EXPECT_EQ(editor.error, "");
  const std::string body = EditorSubmission("19980720.dat", "書き換え");
  CgiResult save = RunAs(board.program(), PostEnv(body), body, Unprivileged());
  EXPECT_EQ(save.exit_status, 1);
  EXPECT_TRUE(IsErrorPage(save.output, kInternalError)) << Utf8(save.output);
  // The site owner learns of it from the server's log, not from visitors.
  EXPECT_EQ(save.error, "calendar.cgi: " + kInternalError + ": " + FailureShown(save.output) +
                            " (POST /cgi-bin/calendar.cgi)\n");
  std::cout << GetParam().name << ": " << FailureShown(save.output) << "\n";

  fs::permissions(board.path(), fs::perms::owner_all);
  EXPECT_EQ(ReadRows(board.database()), seeded);
  EXPECT_EQ(IntegrityCheck(board.database()), "ok");
}

constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kReadWrite = kReadOnly | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
constexpr fs::perms kListOnly = kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
constexpr fs::perms kOpen = kListOnly | kReadWrite;

INSTANTIATE_TEST_SUITE_P(Faults, ReadOnlyStore,
                         testing::Values(ReadOnly{"ReadOnlyFile", kOpen, kReadOnly},
                                         ReadOnly{"ReadOnlyDirectory", kListOnly, kReadWrite},
                                         ReadOnly{"ReadOnlyFileAndDirectory", kListOnly, kReadOnly}),
                         [](const testing::TestParamInfo<ReadOnly>& test) { return test.param.name; });

// A store made before the feeds' change mark, which the board may not
// change: the feeds are answered as before, their validators taken from what
// they read, and an unchanged feed still gets its 304.
TEST(Faults, ReadOnlyStoreWithoutChangeMarkStillAnswersFeeds) {
  BoardDirectory board;
  SeedEntries(board.program(), board.database());
  std::ofstream(board.path() + "/calendar.conf") << "feeds = on\n";
  const char* kDropMark =
      "DROP TRIGGER IF EXISTS CalendarStampInsert; DROP TRIGGER IF EXISTS CalendarStampUpdate; "
      "DROP TRIGGER IF EXISTS CalendarStampDelete; DROP TRIGGER IF EXISTS CalendarHistoryStampInsert; "
      "DROP TRIGGER IF EXISTS CalendarHistoryStampUpdate; DROP TRIGGER IF EXISTS CalendarHistoryStampDelete; "
      "DROP TABLE IF EXISTS CalendarStamp;";
  ASSERT_TRUE(ExecuteOnBoardStore(board, kDropMark));
  fs::permissions(board.database(), kReadOnly);
  fs::permissions(board.path(), kListOnly);
  auto header = [](const std::string& response, const std::string& name) {
    const size_t from = response.find("\r\n" + name + ": ");
    if (from == std::string::npos) return std::string();
    const size_t start = from + name.size() + 4;
    return response.substr(start, response.find("\r\n", start) - start);
  };
  for (const char* feed : {"feed=ics", "feed=atom"}) {
    SCOPED_TRACE(feed);
    const auto env = GetEnv(feed);
    const CgiResult first = RunAs(board.program(), env, "", Unprivileged());
    EXPECT_EQ(StatusOf(first.output), "200 OK") << first.output;
    const std::string tag = header(first.output, "ETag");
    ASSERT_FALSE(tag.empty()) << first.output;
    auto again = env;
    again["HTTP_IF_NONE_MATCH"] = tag;
    EXPECT_EQ(StatusOf(RunAs(board.program(), again, "", Unprivileged()).output), "304 Not Modified");
  }
  fs::permissions(board.path(), fs::perms::owner_all);
  // The board made no mark in a store it may not change.
  EXPECT_FALSE(ExecuteOnBoardStore(board, "SELECT serial FROM CalendarStamp"));
}

TEST(Faults, ReadOnlyDirectoryWithoutDatabaseGetsTheErrorPage) {
  BoardDirectory board;
  fs::permissions(board.path(), kListOnly);
  for (const Request& request : EveryKindOfRequest()) {
    CgiResult r = RunAs(board.program(), request.env, request.body, Unprivileged());
    EXPECT_EQ(r.exit_status, 1) << request.name;
    EXPECT_TRUE(IsErrorPage(r.output, kInternalError)) << request.name << ":\n" << Utf8(r.output);
  }
  EXPECT_FALSE(fs::exists(board.database()));
  fs::permissions(board.path(), fs::perms::owner_all);
}

// A small tmpfs, mounted for the test's lifetime; empty path() when the
// system does not let the test mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, uintmax_t bytes) : path_(at) {
    fs::create_directory(at);
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) path_.clear();
  }
  ~SmallFileSystem() {
    if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes zeros to path until the file system refuses more.
void FillUp(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(4096, '\0');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  std::fclose(f);
}

// A text far larger than the free space, so the save must grow the database;
// plain letters, within the longest entry the board takes.
std::string LargeText() { return std::string(65000, 'x'); }

TEST(Faults, FullFileSystemKeepsEarlierEntries) {
  BoardDirectory board;
  SmallFileSystem small(fs::path(board.path()) / "small", fs::file_size(board.program()) + 256 * 1024);
  if (small.path().empty()) GTEST_SKIP() << "cannot mount a tmpfs here; the file-size limit case still runs";
  const std::string program = (small.path() / "calendar.cgi").string();
  const std::string database = (small.path() / "calendar.mdb").string();
  fs::copy_file(board.program(), program);
  const std::vector<StoredRow> seeded = SeedEntries(program, database);
  FillUp(small.path() / "filler");

  const std::string body = EditorSubmission("19980702.dat", LargeText());
  CgiResult save = RunCgi(program, PostEnv(body), body);
  EXPECT_EQ(save.exit_status, 1);
  EXPECT_TRUE(IsErrorPage(save.output, kNoRoom)) << Utf8(save.output);
  std::cout << "full disk: " << FailureShown(save.output) << "\n";
  ExpectEntriesShown(program, {});
  EXPECT_EQ(ReadRows(database), seeded);

  // With room again, the same save goes through.
  fs::remove(small.path() / "filler");
  save = RunCgi(program, PostEnv(body), body);
  EXPECT_EQ(StatusOf(save.output), "200 OK");
  EXPECT_EQ(IntegrityCheck(database), "ok");
  EXPECT_EQ(ReadRows(database).size(), seeded.size() + 1);
}

TEST(Faults, FileSizeLimitKeepsEarlierEntries) {
  BoardDirectory board;
  const std::vector<StoredRow> seeded = SeedEntries(board.program(), board.database());
  const ChildLimits limited{false, static_cast<long long>(fs::file_size(board.database()))};

  const std::string body = EditorSubmission("19980702.dat", LargeText());
  CgiResult save = RunAs(board.program(), PostEnv(body), body, limited);
  EXPECT_EQ(save.exit_status, 1);
  EXPECT_TRUE(IsErrorPage(save.output, kInternalError)) << Utf8(save.output);
  std::cout << "file size limit: " << FailureShown(save.output) << "\n";
  ExpectEntriesShown(board.program(), limited);
  EXPECT_EQ(ReadRows(board.database()), seeded);
  EXPECT_EQ(IntegrityCheck(board.database()), "ok");
}

}  // namespace
