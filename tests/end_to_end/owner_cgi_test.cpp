// The site owner's pages run as a web server runs the program: who may use
// them, and backup, export and restore through them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "support/cgi_runner.h"
#include "store/export_format.h"
#include "store/store_check.h"
#include "store/store_location.h"

using namespace calendar;

namespace {

// Runs the built program as a web server would, against fresh board directories, to test the site
// owner's pages: who gets past 403 given site_owners, REMOTE_USER and Sec-Fetch-Site; the owner's
// larger upload limit; backup, export and restore with its preview; and the paged, filterable list
// of changes. Helpers build request environments and multipart bodies that share kBoundary, and
// read the store directly so a test can check what a request left behind. Every test writes
// calendar.conf before its first request.
constexpr char kBoundary[] = "----OwnerTestBoundary7MA4YWxk";

void WriteSettings(const BoardDirectory& dir, const std::string& lines) {
  std::ofstream(dir.path() + "/calendar.conf") << lines;
}

// Uses the database URL when the board directory has one, otherwise the SQLite file path, and
// opens a new store on each call.
std::unique_ptr<CalendarStore> StoreOf(const BoardDirectory& dir) {
  return OpenStore(StoreLocation::Of(dir.database_url().empty() ? dir.database() : dir.database_url()), "cgi_tests");
}

// The day key goes to the store as Text and the entry comes back as UTF-8, so tests compare it
// with plain strings.
std::string EntryOf(const BoardDirectory& dir, const std::string& day_key) {
  return ToUtf8(StoreOf(dir)->ReadDay(FromUtf8(day_key)));
}

// The text goes into the body as given, so callers pass it already percent-encoded (for example
// "two%0D%0Alines"). The address becomes REMOTE_ADDR, which is what the changes page shows and
// filters on. ASSERT_EQ in a void helper ends only this helper, not the calling test.
void Save(const BoardDirectory& dir, const std::string& day_key, const std::string& text, const std::string& address) {
  const std::string body = "hidden=" + day_key + "&S1=" + text;
  ASSERT_EQ(RunCgi(dir.program(), With(PostEnv(body), "REMOTE_ADDR", address), body).exit_status, 0);
}

// dir's board with alice its owner and each entry saved in turn.
void OwnedBoard(const BoardDirectory& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Every entry is saved from one address, in the order given, so a later save of the same day
  // replaces an earlier one.
  WriteSettings(dir, "site_owners = alice\n");
  for (const auto& [day_key, text] : entries) Save(dir, day_key, text, "192.0.2.1");
}

// A multipart/form-data body: the file in "file", then the other fields.
std::string Multipart(const std::string& file, const std::vector<std::pair<std::string, std::string>>& fields) {
  // The file part always comes first and each field follows as its own part; names and values are
  // inserted raw, with no escaping.
  std::string body = std::string("--") + kBoundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upload\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n" +
                     file + "\r\n";
  for (const auto& [name, value] : fields) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            value + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

std::map<std::string, std::string> MultipartEnv(const std::string& body, const std::string& query) {
  auto env = PostEnv(body, query);
  // Replaces the content type PostEnv sets, so the program splits the body on kBoundary.
  env["CONTENT_TYPE"] = std::string("multipart/form-data; boundary=") + kBoundary;
  return env;
}

std::string StatusOf(const std::string& output) {
  // Keeps only the three-digit code, so "Status: 303 See Other" gives "303"; output without a
  // leading Status line gives "", which never equals an expected code.
  return output.starts_with("Status: ") ? output.substr(8, 3) : "";
}

// One owner's request: query, and for a POST its body and content type.
struct Action {
  const char* name;
  std::string query;
  std::string body;  // empty: GET
  // Chooses MultipartEnv over PostEnv in EnvOf; ignored for a GET.
  bool multipart = false;
  const char* listed_status;
  const char* entry_after;  // the entry of 20261201.dat after a listed owner's request
};

std::map<std::string, std::string> EnvOf(const Action& a) {
  if (a.body.empty()) return GetEnv(a.query);
  return a.multipart ? MultipartEnv(a.body, a.query) : PostEnv(a.body, a.query);
}

// Who may do what: without site_owners the owner field is not read; with
// it, only a listed login, from the board's own pages, gets past 403, and
// a refused request changes nothing.
TEST(OwnerPages, WhoMayDoWhat) {
  // A confirmed replace with a single line, so a listed owner's run leaves "restored" as the day's
  // entry.
  const std::string restore = Multipart("{\"date\": \"20261201.dat\", \"text\": \"restored\"}\n",
                                        {{"mode", "replace"}, {"confirm", "yes"}});
  // Only revert and restore change the entry; every other action is read-only and leaves "spam".
  const Action actions[] = {
      {"changes", "owner=changes", "", false, "200", "spam"},
      {"day", "owner=day&date=20261201.dat", "", false, "200", "spam"},
      {"revert", "owner=revert", "date=20261201.dat&version=2&confirm=yes", false, "303", "kept"},
      {"backup", "owner=backup", "", false, "200", "spam"},
      {"export", "owner=export", "", false, "200", "spam"},
      {"restore", "owner=restore", restore, true, "303", "restored"},
      {"check", "owner=check", "", false, "200", "spam"},
  };
  struct Caller {
    const char* name;
    bool listing;  // the settings list alice
    const char* user;
    const char* fetch_site;
  } callers[] = {
      {"no setting", false, "alice", ""},       {"unlisted login", true, "carol", ""},
      {"no login", true, "", ""},               {"listed login", true, "alice", "same-origin"},
      {"cross-site", true, "alice", "cross-site"},
  };
  for (const Action& action : actions) {
    for (const Caller& caller : callers) {
      SCOPED_TRACE(std::string(action.name) + ", " + caller.name);
      BoardDirectory dir;
      // bob is listed before alice, so a match must not depend on being the first name in the
      // list.
      WriteSettings(dir, caller.listing ? "site_owners = bob, alice\n" : "");
      // Two saves from different addresses leave "spam" as the entry over an earlier "kept", so a
      // request that changes nothing leaves "spam".
      Save(dir, "20261201.dat", "kept", "192.0.2.1");
      Save(dir, "20261201.dat", "spam", "198.51.100.7");
      auto env = With(With(EnvOf(action), "REMOTE_USER", caller.user), "HTTP_SEC_FETCH_SITE", caller.fetch_site);
      const CgiResult result = RunCgi(dir.program(), env, action.body);
      // Drops the owner part of the query: everything up to and including the first '&', or the
      // whole query when there is none. For example "owner=changes" becomes "" and
      // "owner=day&date=20261201.dat" becomes "date=20261201.dat"; the output must equal the
      // program's answer to that query.
      if (!caller.listing) {
        // Exactly the board's answer to the request without the field.
        const std::string query = action.query.substr(action.query.find('&') == std::string::npos
                                                          ? action.query.size()
                                                          : action.query.find('&') + 1);
        auto plain = With(env, "QUERY_STRING", query);
        EXPECT_EQ(result.output, RunCgi(dir.program(), plain, action.body).output);
        EXPECT_EQ(EntryOf(dir, "20261201.dat"), "spam");
      } else if (std::string(caller.name) == "listed login") {
        EXPECT_EQ(StatusOf(result.output), action.listed_status) << result.output.substr(0, 400);
        EXPECT_EQ(EntryOf(dir, "20261201.dat"), action.entry_after);
        // Actions that change the store (answered 303) and the two downloads must be logged as
        // "owner alice: <action>" on standard error.
        if (action.listed_status == std::string("303") || action.name == std::string("backup") ||
            action.name == std::string("export")) {
          EXPECT_NE(result.error.find(std::string("owner alice: ") + action.name), std::string::npos) << result.error;
        }
      } else {
        // Unlisted login, no login and a cross-site request from a listed login all get 403 and
        // leave the entry as it was.
        EXPECT_EQ(StatusOf(result.output), "403");
        EXPECT_EQ(EntryOf(dir, "20261201.dat"), "spam");
      }
    }
  }
}

// An owner's upload may be larger than the body limit, up to
// max_upload_bytes; nobody else's may.
TEST(OwnerPages, UploadLimitIsTheOwners) {
  BoardDirectory dir;
  // The body limit is set well below the upload limit, so 5000 bytes fall between the two.
  WriteSettings(dir, "site_owners = alice\nmax_body_bytes = 1000\nmax_upload_bytes = 20000\n");
  const std::string upload =
      Multipart("{\"date\": \"20261201.dat\", \"text\": \"" + std::string(5000, 'x') + "\"}\n", {{"mode", "replace"}});
  auto env = MultipartEnv(upload, "owner=restore");
  // Without confirm the restore is only a preview, hence 200; carol's identical upload is held to
  // the 1000-byte body limit.
  EXPECT_EQ(StatusOf(RunCgi(dir.program(), With(env, "REMOTE_USER", "alice"), upload).output), "200");
  EXPECT_EQ(StatusOf(RunCgi(dir.program(), With(env, "REMOTE_USER", "carol"), upload).output), "413");
  const std::string save = "hidden=20261201.dat&S1=" + std::string(5000, 'x');
  // Even alice's ordinary save over 1000 bytes is refused: the higher limit covers only the
  // restore upload.
  EXPECT_EQ(StatusOf(RunCgi(dir.program(), With(PostEnv(save), "REMOTE_USER", "alice"), save).output), "413");
  const std::string big =
      Multipart("{\"date\": \"20261201.dat\", \"text\": \"" + std::string(30000, 'x') + "\"}\n", {{"mode", "replace"}});
  // 30000 bytes exceed even max_upload_bytes, so the owner is refused too.
  EXPECT_EQ(StatusOf(RunCgi(dir.program(), With(MultipartEnv(big, "owner=restore"), "REMOTE_USER", "alice"), big).output),
            "413");
}

std::string BodyOf(const std::string& output) {
  // Everything after the first blank line; with no header end the body is "".
  const size_t end = output.find("\r\n\r\n");
  return end == std::string::npos ? "" : output.substr(end + 4);
}

std::map<std::string, std::string> OwnerGet(const std::string& query) {
  return With(GetEnv(query), "REMOTE_USER", "alice");
}

// A backup taken while saves go on is one consistent store that passes the
// check.
TEST(OwnerPages, BackupDuringSavesPassesTheCheck) {
  BoardDirectory dir;
  WriteSettings(dir, "site_owners = alice\n");
  Save(dir, "20261201.dat", "first", "192.0.2.1");
  std::vector<std::thread> savers;
  // Fifty saves over days 1 to 28 of December 2026, with the day zero-padded: i = 8 gives "09" and
  // i = 9 gives "10". Their results are not checked; only the backup's consistency is.
  for (int i = 0; i < 50; ++i) {
    savers.emplace_back([&dir, i] {
      const std::string body = "hidden=202612" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) +
                               ".dat&S1=save" + std::to_string(i);
      RunCgi(dir.program(), With(PostEnv(body), "REMOTE_ADDR", "192.0.2.2"), body);
    });
  }
  // Taken while the saver threads are still running.
  const CgiResult backup = RunCgi(dir.program(), OwnerGet("owner=backup"));
  for (std::thread& saver : savers) saver.join();
  ASSERT_EQ(StatusOf(backup.output), "200") << backup.output.substr(0, 300);
  EXPECT_NE(backup.output.find("Content-type: application/vnd.sqlite3\r\n"), std::string::npos);
  EXPECT_NE(backup.output.find("Content-Disposition: attachment; filename=\"calendar-"), std::string::npos);
  const std::string file = dir.path() + "/downloaded.mdb";
  std::ofstream(file, std::ios::binary) << BodyOf(backup.output);
  const StoreCheck check = CheckStore(StoreLocation::SqliteFile(file), nullptr);
  // front() is evaluated only when the expectation fails, that is, when problems is not empty.
  EXPECT_TRUE(check.problems.empty()) << check.problems.front();
  EXPECT_GE(check.rows, 1);
}

// The backup and the export, restored through the page into fresh boards,
// give the rows they were taken from; the month page (a FastCGI process's
// kept page too) shows them at once.
TEST(OwnerPages, BackupAndExportRestoreTheSameRows) {
  BoardDirectory source;
  // The second save of day 3 sends an empty text, which leaves that row Null, so the copies must
  // carry a Null entry as well.
  OwnedBoard(source, {{"20261201.dat", "one"},
                      {"20261202.dat", "two%0D%0Alines"},
                      {"20261203.dat", "cleared"},
                      {"20261203.dat", ""}});  // Null
  // Read straight from the store, these rows are the reference that both downloads must reproduce
  // exactly.
  const std::vector<DayRow> rows = StoreOf(source)->AllRows();
  const std::string backup = BodyOf(RunCgi(source.program(), OwnerGet("owner=backup")).output);
  const std::string export_lines = BodyOf(RunCgi(source.program(), OwnerGet("owner=export")).output);
  std::string expected_lines;
  for (const DayRow& row : rows) AppendExportLine(row, expected_lines);
  EXPECT_EQ(export_lines, expected_lines);

  // The backup is restored with no mode field and the export with "replace"; *mode is false only
  // for the empty string.
  for (const auto& [file, mode] : {std::pair{backup, ""}, std::pair{export_lines, "replace"}}) {
    BoardDirectory target;
    WriteSettings(target, "site_owners = alice\n");
    Save(target, "20261215.dat", "to be replaced", "192.0.2.9");
    // Each target starts with an entry that a restore must remove, and its month page is loaded
    // once first so a kept page would be stale.
    const auto month = GetEnv("month=202612");
    EXPECT_NE(RunCgi(target.program(), month).output.find("to be replaced"), std::string::npos);
    std::vector<std::pair<std::string, std::string>> fields;
    if (*mode) fields.emplace_back("mode", mode);
    // The preview carries the same fields but no confirm.
    auto preview_fields = fields;
    const std::string preview = Multipart(file, preview_fields);
    const CgiResult shown =
        RunCgi(target.program(), With(MultipartEnv(preview, "owner=restore"), "REMOTE_USER", "alice"), preview);
    EXPECT_EQ(StatusOf(shown.output), "200") << shown.output.substr(0, 400);
    EXPECT_EQ(EntryOf(target, "20261215.dat"), "to be replaced");  // a preview changes nothing
    fields.emplace_back("confirm", "yes");
    const std::string upload = Multipart(file, fields);
    const CgiResult restored =
        RunCgi(target.program(), With(MultipartEnv(upload, "owner=restore"), "REMOTE_USER", "alice"), upload);
    EXPECT_EQ(StatusOf(restored.output), "303") << restored.output.substr(0, 400);
    EXPECT_EQ(StoreOf(target)->AllRows(), rows);
    const std::string page = RunCgi(target.program(), month).output;
    EXPECT_EQ(page.find("to be replaced"), std::string::npos);
    EXPECT_NE(page.find("one"), std::string::npos);
  }
}

// A restore's preview counts, under each mode, the days whose entry would
// change and those that would be gone, the file's lines in any order.
TEST(OwnerPages, RestorePreviewCountsWhatEachModeChanges) {
  BoardDirectory dir;
  OwnedBoard(dir, {{"20261201.dat", "a"}, {"20261202.dat", "b"}, {"20261203.dat", "x"}});
  // The lines are out of date order: day 4 is new, day 2 is unchanged, day 3 differs, and day 1 is
  // absent. Replace changes days 3 and 4 and removes day 1; keep-existing adds only day 4;
  // prefer-imported changes days 3 and 4 and removes nothing.
  const std::string file =
      "{\"date\": \"20261204.dat\", \"text\": \"d\"}\n{\"date\": \"20261202.dat\", \"text\": \"b\"}\n"
      "{\"date\": \"20261203.dat\", \"text\": \"c\"}\n";
  const struct {
    const char* mode;
    const char* effect;
  } cases[] = {{"replace", "2日分の記事が変わり、1日分"},
               {"keep-existing", "1日分の記事が変わり、0日分"},
               {"prefer-imported", "2日分の記事が変わり、0日分"}};
  for (const auto& c : cases) {
    const std::string upload = Multipart(file, {{"mode", c.mode}});
    const CgiResult shown =
        RunCgi(dir.program(), With(MultipartEnv(upload, "owner=restore"), "REMOTE_USER", "alice"), upload);
    EXPECT_NE(shown.output.find(std::string("復元すると、") + c.effect), std::string::npos) << c.mode;
  }
}

// What is not a backup or an export is refused with 400 and changes nothing.
TEST(OwnerPages, RestoreRefusesWhatItDoesNotRead) {
  BoardDirectory dir;
  WriteSettings(dir, "site_owners = alice\n");
  Save(dir, "20261201.dat", "kept", "192.0.2.1");
  // The uploads are not export lines, name an unknown mode, start with an SQLite header followed
  // by junk, and form a part with no Content-Disposition.
  const std::string uploads[] = {
      Multipart("not an export", {{"mode", "replace"}, {"confirm", "yes"}}),
      Multipart("{\"date\": \"20261201.dat\", \"text\": \"x\"}\n", {{"mode", "merge"}, {"confirm", "yes"}}),
      Multipart(std::string("SQLite format 3\0", 16) + std::string(200, 'x'), {{"confirm", "yes"}}),
      std::string("--") + kBoundary + "\r\nContent-Transfer-Encoding: base64\r\n\r\nx\r\n--" + kBoundary + "--\r\n",
  };
  for (const std::string& upload : uploads) {
    const CgiResult result =
        RunCgi(dir.program(), With(MultipartEnv(upload, "owner=restore"), "REMOTE_USER", "alice"), upload);
    EXPECT_EQ(StatusOf(result.output), "400") << upload.substr(0, 80);
    EXPECT_EQ(EntryOf(dir, "20261201.dat"), "kept");
  }
}

// The latest changes come 100 a page, the older ones linked; a prefix
// filter keeps only the changes from its addresses.
TEST(OwnerPages, ChangesComeInPagesAndFilters) {
  BoardDirectory dir;
  WriteSettings(dir, "site_owners = alice\n");
  auto store = StoreOf(dir);
  // Saved through the store itself, bypassing the program. Change i goes to month i / 28 + 1, day
  // i % 28 + 1 (i = 30 gives 20260203.dat), at time 1700000000 + i. Every i divisible by 3 has its
  // own 198.51.100.i address.
  for (int i = 0; i < 105; ++i) {
    const Text day = FromUtf8("2026" + std::string(i / 28 < 9 ? "0" : "") + std::to_string(i / 28 + 1) +
                              (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + ".dat");
    const Text address = FromUtf8(i % 3 == 0 ? "198.51.100." + std::to_string(i) : "192.0.2.1");
    store->SaveDay(day, FromUtf8("text " + std::to_string(i)), {1700000000 + i, address, {}});
  }
  // Counts "<li>" openings, one for each change listed on the page.
  auto items = [](const std::string& page) {
    size_t count = 0;
    for (size_t at = page.find("<li>"); at != std::string::npos; at = page.find("<li>", at + 1)) ++count;
    return count;
  };
  const std::string first = RunCgi(dir.program(), OwnerGet("owner=changes")).output;
  EXPECT_EQ(items(first), 100u);
  const size_t link = first.find("owner=changes&amp;before=");
  ASSERT_NE(link, std::string::npos);
  // The link's query runs to the closing quote of its attribute; its "&amp;" is turned back into
  // "&" before it is sent.
  const std::string query = first.substr(link, first.find('"', link) - link);
  const std::string older = RunCgi(dir.program(), OwnerGet(std::regex_replace(query, std::regex("&amp;"), "&"))).output;
  // 105 changes less the 100 on the first page leaves the oldest five, i = 0 to 4.
  EXPECT_EQ(items(older), 5u);
  EXPECT_NE(older.find("後: text 4<"), std::string::npos);  // the fifth oldest change, and what it wrote
  const std::string filtered = RunCgi(dir.program(), OwnerGet("owner=changes&from=198.51.100.0%2F24")).output;
  EXPECT_EQ(items(filtered), 35u);
  EXPECT_EQ(filtered.find("192.0.2.1"), std::string::npos);
  // A prefix length of 99 cannot be valid, so the filter is refused with 400.
  EXPECT_EQ(StatusOf(RunCgi(dir.program(), OwnerGet("owner=changes&from=198.51.100.0%2F99")).output), "400");
}

}  // namespace
