// The feeds as the built program sends them, read by independent parsers
// (Debian's python3-icalendar and python3-feedparser): every day's date and
// text come back, the validators give 304 until a save, and with feeds off
// nothing answers differently.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "admin_tool/program_runner.h"
#include "support/cgi_runner.h"

namespace {

// The body of a response, after the blank line that ends its header.
std::string BodyOf(const std::string& output) {
  const size_t end = output.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : output.substr(end + 4);
}

// The value of the header name, without its line end; empty when there is none.
std::string HeaderOf(const std::string& output, const std::string& name) {
  const std::string head = output.substr(0, output.find("\r\n\r\n") + 2);
  const size_t at = head.find(name + ": ");
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 2;
  return head.substr(start, head.find("\r\n", start) - start);
}

std::string Percent(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

std::string Json(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A day key offset by days from today (UTC, the tests' time zone).
std::string DayFromToday(int days) {
  const time_t t = std::time(nullptr) + static_cast<time_t>(days) * 86400;
  struct tm parts {};
  gmtime_r(&t, &parts);
  char key[16];
  std::strftime(key, sizeof key, "%Y%m%d", &parts);
  return key;
}

class FeedBoard {
 public:
  explicit FeedBoard(bool feeds) {
    std::ofstream(dir_.path() + "/calendar.conf") << "feeds = " << (feeds ? "on" : "off") << "\nfeed_changes = 4\n";
  }

  // Saves text (UTF-8, sent as CP932 like a browser, "&#...;" for what CP932 lacks).
  void Save(const std::string& date, const std::string& text) {
    const std::string body = "hidden=" + date + ".dat&S1=" + Percent(Cp932(text));
    const CgiResult r = RunCgi(dir_.program(),
                               With(With(PostEnv(body), "REMOTE_ADDR", "198.51.100.77"), "REMOTE_USER", "saver-login"),
                               body);
    ASSERT_EQ(r.exit_status, 0) << r.output;
  }

  CgiResult Get(const std::string& query, const std::map<std::string, std::string>& extra = {}) {
    auto env = With(With(GetEnv(query), "SERVER_NAME", "board.example"), "SERVER_PORT", "80");
    for (const auto& [name, value] : extra) env[name] = value;
    return RunCgi(dir_.program(), env);
  }

  // Runs calendar-admin on the board's database; fails the test when it fails.
  void Admin(std::vector<std::string> args) {
    args.insert(args.begin(), {"--database", dir_.database_url().empty() ? dir_.database() : dir_.database_url()});
    const ProgramResult r = RunAdmin(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  std::string File(const std::string& name) const { return dir_.path() + "/" + name; }
  // The SQLite file, or empty on PostgreSQL.
  std::string DatabaseFile() const { return dir_.database_url().empty() ? dir_.database() : std::string(); }

  // Runs the checker over body; returns its output, failing the test when it fails.
  std::string Check(const std::string& kind, const std::string& body, const std::string& expected_json) {
    const std::string feed = dir_.path() + "/feed." + kind, expected = dir_.path() + "/expected.json";
    std::ofstream(feed, std::ios::binary) << body;
    std::ofstream(expected, std::ios::binary) << expected_json;
    const std::string command = "/usr/bin/python3 " CALENDAR_FEED_CHECK " " + kind + " " + feed + " " + expected + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << kind << " feed refused: " << out << "\n" << body;
    return out;
  }

 private:
  BoardDirectory dir_;
};

// Entries as saved and the plain text each must come back as.
struct EntryCase {
  const char* text;
  const char* plain;
};
const EntryCase kEntries[] = {
    {"一行目\r\n二行目\r\n", "一行目\n二行目"},
    {"<b>太字</b> &amp; <i>斜体</i><br>次の行<p>段落</p>後", "太字 & 斜体\n次の行\n段落\n後"},
    {"笑顔 &#128512; です", "笑顔 😀 です"},
    {"a, b; c\\d,,;;\\\\", "a, b; c\\d,,;;\\\\"},
    {"&lt;script&gt;alert(1)&lt;/script&gt;<script>hidden()</script>", "<script>alert(1)</script>"},
    // Over 75 octets, a three-byte character on every fold whichever way the line starts.
    {"長い行：あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん,;\\"
     "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモ",
     "長い行：あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん,;\\"
     "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモ"},
    {"x長い行：あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん",
     "x長い行：あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"},
    {"xx長い行：あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん",
     "xx長い行：あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"},
};

TEST(FeedCgi, EveryDayAndItsTextRoundTripThroughICalendar) {
  FeedBoard board(true);
  std::string expected = "{";
  int offset = -300;  // within the default year back
  for (const EntryCase& c : kEntries) {
    const std::string day = DayFromToday(offset);
    offset += 80;  // the last within the default year ahead
    board.Save(day, c.text);
    if (expected.size() > 1) expected += ",";
    expected += Json(day) + ":" + Json(c.plain);
  }
  // The window's edges: a year back and a year ahead by default.
  for (int edge : {-365, 365}) {
    const std::string day = DayFromToday(edge);
    board.Save(day, "edge");
    expected += ",";
    expected += Json(day) + ":" + Json("edge");
  }
  board.Save(DayFromToday(-366), "more than a year back");
  board.Save(DayFromToday(366), "more than a year ahead");
  board.Save(DayFromToday(1), "cleared");
  board.Save(DayFromToday(1), "");
  expected += "}";

  const CgiResult r = board.Get("feed=ics");
  ASSERT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output.substr(0, r.output.find("\r\n")), "Status: 200 OK");
  EXPECT_EQ(HeaderOf(r.output, "Content-Type"), "text/calendar; charset=utf-8");
  board.Check("ics", BodyOf(r.output), expected);
  EXPECT_EQ(BodyOf(r.output).find("198.51.100.77"), std::string::npos);
}

TEST(FeedCgi, TheLatestChangesRoundTripThroughAtomWithStableIds) {
  FeedBoard board(true);
  const std::string a = DayFromToday(2), b = DayFromToday(3);
  board.Save(a, kEntries[0].text);
  board.Save(b, kEntries[1].text);
  // From another address, so that the changes keep versions of their own.
  const std::string first_ids =
      board.Check("atom", BodyOf(board.Get("feed=atom").output),
                  "[[" + Json(b + ".dat") + "," + Json(kEntries[1].plain) + "],[" + Json(a + ".dat") + "," +
                      Json(kEntries[0].plain) + "]]");
  board.Save(a, kEntries[2].text);  // joins the first change of a, from the same address
  board.Save(b, kEntries[3].text);
  const CgiResult r = board.Get("feed=atom");
  EXPECT_EQ(HeaderOf(r.output, "Content-Type"), "application/atom+xml; charset=utf-8");
  const std::string body = BodyOf(r.output);
  for (const char* who : {"198.51.100.77", "saver-login"}) EXPECT_EQ(body.find(who), std::string::npos) << who;
  const std::string ids = board.Check(
      "atom", body,
      "[[" + Json(b + ".dat") + "," + Json(kEntries[3].plain) + "],[" + Json(a + ".dat") + "," +
          Json(kEntries[2].plain) + "]]");
  // The merged changes keep their ids; the text is the latest each left.
  EXPECT_EQ(ids, first_ids);
}

TEST(FeedCgi, UnchangedFeedsAnswer304UntilASave) {
  FeedBoard board(true);
  const std::string day = DayFromToday(5);
  board.Save(day, "one");
  for (const char* feed : {"feed=ics", "feed=atom"}) {
    SCOPED_TRACE(feed);
    const CgiResult first = board.Get(feed);
    const std::string tag = HeaderOf(first.output, "ETag"), modified = HeaderOf(first.output, "Last-Modified");
    ASSERT_FALSE(tag.empty());
    ASSERT_FALSE(modified.empty());
    struct Case {
      std::map<std::string, std::string> headers;
      bool not_modified;
    } cases[] = {
        {{{"HTTP_IF_NONE_MATCH", tag}}, true},
        {{{"HTTP_IF_NONE_MATCH", "\"other\", W/" + tag}}, true},
        {{{"HTTP_IF_NONE_MATCH", "*"}}, true},
        {{{"HTTP_IF_MODIFIED_SINCE", modified}}, true},
        {{{"HTTP_IF_NONE_MATCH", "\"other\""}, {"HTTP_IF_MODIFIED_SINCE", modified}}, false},
        {{{"HTTP_IF_MODIFIED_SINCE", "Thu, 01 Jan 1970 00:00:00 GMT"}}, false},
        {{{"HTTP_IF_MODIFIED_SINCE", "yesterday"}}, false},
    };
    for (const Case& c : cases) {
      const CgiResult r = board.Get(feed, c.headers);
      ASSERT_EQ(r.exit_status, 0);
      if (c.not_modified) {
        EXPECT_EQ(r.output, "Status: 304 Not Modified\r\nETag: " + tag + "\r\nLast-Modified: " + modified +
                                "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n\r\n");
      } else {
        EXPECT_EQ(r.output, first.output);
      }
    }
  }
  board.Save(day, "two");
  for (const char* feed : {"feed=ics", "feed=atom"}) {
    const CgiResult before = board.Get(feed);
    board.Save(day, std::string("three ") + feed);
    const CgiResult r = board.Get(feed, {{"HTTP_IF_NONE_MATCH", HeaderOf(before.output, "ETag")}});
    EXPECT_EQ(r.output.substr(0, r.output.find("\r\n")), "Status: 200 OK") << feed;
    EXPECT_NE(BodyOf(r.output).find("three"), std::string::npos) << feed;
  }
}

// Every kind of write, by the board or by the admin tool, gives both feeds a
// new validator: the old one gets the new feed, the new one 304. A restore
// of an older copy, or a backup put in the store's place by hand, brings
// back earlier entries with a validator never given before.
TEST(FeedCgi, EveryKindOfChangeGivesNewValidators) {
  FeedBoard board(true);
  const std::string day = DayFromToday(2), other = DayFromToday(3);
  board.Save(day, "one");
  board.Admin({"backup", board.File("older.backup")});
  const std::string file = board.DatabaseFile();
  // An SQLite file's plain copy keeps the store's mark as it was.
  const std::string older = file.empty() ? board.File("older.backup") : board.File("older.mdb");
  if (!file.empty()) std::filesystem::copy_file(file, older);
  std::set<std::string> given;
  for (const char* feed : {"feed=ics", "feed=atom"}) given.insert(HeaderOf(board.Get(feed).output, "ETag"));
  board.Save(day, "two");
  board.Save(other, "other");
  std::ofstream(board.File("import.jsonl")) << "{\"date\":\"" << DayFromToday(4) << ".dat\",\"text\":\"imported\"}\n";
  const std::string tomorrow = DayFromToday(1);
  const std::string prune_time = tomorrow.substr(0, 4) + "-" + tomorrow.substr(4, 2) + "-" + tomorrow.substr(6, 2);
  struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {
      {"save", [&] { board.Save(day, "three"); }},
      {"clear", [&] { board.Save(other, ""); }},
      {"admin import", [&] { board.Admin({"import", board.File("import.jsonl"), "--prefer-imported"}); }},
      {"restore of an older copy", [&] { board.Admin({"restore", older}); }},
      {"an older backup in the store's place",
       [&] {
         if (!file.empty()) {
           std::filesystem::copy_file(board.File("older.backup"), file, std::filesystem::copy_options::overwrite_existing);
         } else {
           board.Admin({"restore", older});
         }
       }},
      {"revert", [&] { board.Admin({"revert", day}); }},
      {"prune", [&] { board.Admin({"prune", "--before", prune_time}); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    std::map<std::string, std::string> before;
    for (const char* feed : {"feed=ics", "feed=atom"}) before[feed] = HeaderOf(board.Get(feed).output, "ETag");
    change.apply();
    for (const char* feed : {"feed=ics", "feed=atom"}) {
      SCOPED_TRACE(feed);
      const CgiResult r = board.Get(feed, {{"HTTP_IF_NONE_MATCH", before[feed]}});
      EXPECT_EQ(r.output.substr(0, r.output.find("\r\n")), "Status: 200 OK");
      const std::string tag = HeaderOf(r.output, "ETag");
      EXPECT_TRUE(given.insert(tag).second) << tag << " was given before";
      const CgiResult again = board.Get(feed, {{"HTTP_IF_NONE_MATCH", tag}});
      EXPECT_EQ(again.output.substr(0, again.output.find("\r\n")), "Status: 304 Not Modified");
    }
  }
}

// With feeds off, a feed request is the current month's page, and no page
// links a feed; with them on, the month page links both.
TEST(FeedCgi, OffByDefaultAndLinkedWhenOn) {
  FeedBoard off(false);
  off.Save(DayFromToday(0), "entry");
  const CgiResult plain = off.Get("");
  for (const char* query : {"feed=ics", "feed=atom"}) EXPECT_EQ(off.Get(query).output, plain.output) << query;
  EXPECT_EQ(plain.output.find("feed="), std::string::npos);

  FeedBoard on(true);
  const std::string page = Utf8(on.Get("").output);
  EXPECT_NE(page.find("<LINK REL=alternate TYPE=\"application/atom+xml\" TITLE=\"変更の通知\" "
                      "HREF=\"/cgi-bin/calendar.cgi?feed=atom\">\r\n</HEAD>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<A HREF=\"webcal://board.example/cgi-bin/calendar.cgi?feed=ics\">"), std::string::npos);
}

}  // namespace
