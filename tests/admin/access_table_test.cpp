/*
 * Tests the reader that pulls text columns out of .mdb files. ReadAccessCalendar is checked
 * against fixture files whose expected rows CalendarFixtureRows spells out, and ReadAccessTable
 * against other Jet3 and Jet4 fixtures. A set of damaged or wrong inputs must each end in a
 * Failure that carries a number and a one-line message starting with the file's path. Some tests
 * copy a fixture's bytes, change them in memory and write the copy into a Scratch directory, so
 * the fixture files themselves are never altered.
 */
#include "admin/access/access_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "admin/admin_failure.h"
#include "support/test_text.h"

using namespace calendar;

namespace {

namespace fs = std::filesystem;

// Every fixture path below is built as kFixtures + "/" + name.
const std::string kFixtures = ACCESS_FIXTURES;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary mode, so NUL bytes and UTF-16 data survive. A file that cannot
  // be opened yields an empty string rather than an error; the later find and ASSERT calls then
  // fail on it.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A directory for files made by a test; removed with everything in it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "calendar-admin-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer
    // ending in exactly those six characters. On success the same string names the new directory.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails. A throw while
    // another exception unwinds would terminate the test binary.
    fs::remove_all(path_, ignored);
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string path = path_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned and read.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The 26,190-character entry: numbered phrases, ten to a CR LF ended line.
Text LongEntry() {
  Text text;
  // Each pass adds four characters, the decimal digits of i and one separator. The digits total
  // 10×1 + 90×2 + 900×3 + 2000×4 = 10,890. Every tenth pass ends in CR LF (300×2 = 600) and the
  // rest in a space (2,700). With 3000×4 = 12,000 for the phrases, the total is 26,190.
  for (int i = 0; i < 3000; ++i) text += T("長い本文") + DecimalText(i) + (i % 10 == 9 ? U"\r\n" : U" ");
  return text;
}

std::vector<DayRow> CalendarFixtureRows() {
  // A nullopt caldata stands for a NULL column and "" for an empty string, so the reader must keep
  // the two apart. The last row is the long entry converted to UTF-8.
  return {
      {"19980720.dat", "Meeting at 10:00\r\nBring notes"},
      {"19980721.dat", std::nullopt},
      {"19980722.dat", "会議 10時から（第一会議室）"},
      {"19980723.dat", ""},
      {"19980724.dat", "Ümlaut café — “quotes”, comma, \"dq\" <b>&amp;</b>"},
      {"19980725.dat", "ASCII then 日本語 then ASCII again ①㈱ｶﾀｶﾅ～"},
      {"19980726.dat", ToUtf8(LongEntry())},
  };
}

std::vector<Text> Column(const std::vector<AccessRow>& rows) {
  std::vector<Text> texts;
  // Only the first requested column is kept. A NULL becomes the marker "(Null)", so tests can
  // compare positions in a plain vector of text and still see where the NULLs were.
  for (const AccessRow& row : rows) texts.push_back(row.at(0).value_or(U"(Null)"));
  return texts;
}

TEST(AccessTable, ReadsTheCalendarFilesExactly) {
  // Guards the expectation itself: if LongEntry changed length, the comparison below would no
  // longer cover a value of this size.
  ASSERT_EQ(LongEntry().size(), 26190u);
  // Both files must give identical rows, so the reader must produce the same text whether Jet4
  // text is stored compressed or not.
  for (const char* name : {"calendar_jet4.mdb", "calendar_jet4_nocomp.mdb"}) {
    EXPECT_EQ(ReadAccessCalendar(kFixtures + "/" + name), CalendarFixtureRows()) << name;
  }
}

// libmdb's own conversion turns each half of a surrogate pair into "?".
TEST(AccessTable, KeepsCharactersOutsideTheBmp) {
  std::string bytes = ReadBytes(kFixtures + "/calendar_jet4_nocomp.mdb");
  // "Meet" in UTF-16LE. It can only be found in the uncompressed fixture, where text is stored two
  // bytes per character.
  const std::string utf16 = std::string("M\0e\0e\0t\0", 8);
  // "Me" followed by a surrogate pair is also 8 bytes, so the replacement moves no offset in the
  // file.
  const std::string with_pair = std::string("M\0e\0=\xD8\0\xDE", 8);  // U+1F600
  // Only the first occurrence is replaced; the expected text shows the pair in place of "et".
  size_t at = bytes.find(utf16);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, utf16.size(), with_pair);
  Scratch scratch;
  std::vector<DayRow> rows = ReadAccessCalendar(scratch.Write("emoji.mdb", bytes));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].caldata, "Me😀ing at 10:00\r\nBring notes");
}

TEST(AccessTable, ReadsJet4TextInEveryScript) {
  std::vector<Text> texts =
      Column(ReadAccessTable(kFixtures + "/testUnicodeCompV2003.mdb", "Table", {"Unicode"}));
  // Rows 0, 5 and 6 are counted but not compared.
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[1], T("ääkkösiä"));
  EXPECT_EQ(texts[2], T("Мир"));
  // Polytonic accents (U+1F79, U+1F7B), as stored, not their tonos forms.
  EXPECT_EQ(texts[3], T("ϰαὶ τ\u1F79τ' ἐγὼ Κ\u1F7Bϰλωπα"));
  EXPECT_EQ(texts[4], T("漢字仮名交じり文"));
  // Only the last three characters of the eighth value are checked.
  EXPECT_EQ(texts[7].substr(texts[7].size() - 3), T("ýþÿ"));
}

TEST(AccessTable, ReadsJet3TextInTheHeadersOrAGivenCodePage) {
  const std::string file = kFixtures + "/testIndexCodesV1997.mdb";
  AccessReadOptions cp1252;
  cp1252.code_page = 1252;
  // The default options take the code page from the file's header, so both passes giving the same
  // text means this fixture's header names 1252.
  for (const AccessReadOptions& options : {AccessReadOptions{}, cp1252}) {
    std::vector<Text> texts = Column(ReadAccessTable(file, "Table11", {"data"}, options));
    ASSERT_EQ(texts.size(), 52u);
    EXPECT_EQ(texts[46], T("a°a"));
    EXPECT_EQ(texts[47], T("aäa"));
    EXPECT_EQ(texts[49], T("aƒa"));
  }
  std::vector<AccessRow> rows =
      ReadAccessTable(kFixtures + "/overflowTestV1997.mdb", "Table1", {"data1", "data3"});
  ASSERT_GE(rows.size(), 3u);
  // A NULL cell comes back as nullopt in its column's position. Each row holds only the requested
  // columns, in the requested order.
  EXPECT_EQ(rows[0], (AccessRow{T("row1col1"), std::nullopt}));
  EXPECT_EQ(rows[2], (AccessRow{std::nullopt, T("row3col3")}));
}

// No Access 97 file with Japanese text is at hand, so the test makes one: a
// copy of a Jet3 fixture whose header says code page 932 and whose 26-letter
// text value is overwritten with CP932 bytes of the same length.
TEST(AccessTable, ReadsJet3JapaneseTextAsCp932) {
  std::string bytes = ReadBytes(kFixtures + "/testIndexCodesV1997.mdb");
  // The header from 0x18 on is stored XORed with a fixed key stream, so the
  // code page's stored bytes change by old ^ new.
  constexpr unsigned kOld = 1252, kNew = 932;
  // XORing the stored byte with the XOR of the old and new values flips it without knowing the key
  // stream: (k ^ 1252) ^ (1252 ^ 932) = k ^ 932. The low byte sits at 0x3C and the high byte at
  // 0x3D.
  bytes[0x3C] = static_cast<char>(bytes[0x3C] ^ ((kOld ^ kNew) & 0xFF));
  bytes[0x3D] = static_cast<char>(bytes[0x3D] ^ ((kOld ^ kNew) >> 8));
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  const std::string cp932 = "\\~\x81\x60\x87\x40\x87\x8A\xB6\xC0\xB6\xC5" "abcdefghijklmn";
  // Equal length keeps every offset and stored length in the page unchanged.
  ASSERT_EQ(cp932.size(), letters.size());
  size_t replaced = 0;
  // Each search restarts at the spot just replaced. This terminates because cp932 does not contain
  // the full 26-letter run.
  for (size_t at = bytes.find(letters); at != std::string::npos; at = bytes.find(letters, at)) {
    bytes.replace(at, letters.size(), cp932);
    ++replaced;
  }
  ASSERT_GT(replaced, 0u);
  Scratch scratch;
  std::string file = scratch.Write("japanese97.mdb", bytes);
  std::vector<Text> texts = Column(ReadAccessTable(file, "Table11", {"data"}));
  ASSERT_EQ(texts.size(), 52u);
  // Only row 35 is compared; the count of 52 shows the other rows still decode.
  EXPECT_EQ(texts[35], T("\\~～①㈱ｶﾀｶﾅabcdefghijklmn"));
}

TEST(AccessTable, RefusesBadFilesWithOneClearLine) {
  Scratch scratch;
  const std::string calendar = ReadBytes(kFixtures + "/calendar_jet4.mdb");
  std::string accdb = calendar;
  // Overwrites the 16 bytes after the first four with the string shown and sets byte 0x14 to 2.
  // The file must then be refused with a message naming .accdb.
  accdb.replace(4, 16, std::string("Standard ACE DB\0", 16));
  accdb[0x14] = 2;
  // A fixed seed gives the same noise on every run.
  std::mt19937 random(13);
  std::string noise(64 * 4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // A real first page followed by noise. Its case expects only the failure number, because "" is
  // found in any message.
  std::string header_and_noise = calendar.substr(0, 4096) + noise;
  // A directory with a database's name must fail as not a regular file, not as unreadable data.
  fs::create_directory(scratch.path() + "/folder.mdb");
  struct Case {
    std::string file;
    std::vector<std::string> columns;
    long number;
    std::string says;
  } cases[] = {
      {scratch.path() + "/missing.mdb", {"Date", "caldata"}, kFailureNoInput, "cannot open"},
      {scratch.path() + "/folder.mdb", {"Date", "caldata"}, kFailureNoInput, "not a regular file"},
      {scratch.Write("empty.mdb", ""), {"Date", "caldata"}, kFailureBadInput, "empty"},
      {scratch.Write("noise.mdb", noise), {"Date", "caldata"}, kFailureBadInput, "not an Access database"},
      {scratch.Write("a.accdb", accdb), {"Date", "caldata"}, kFailureBadInput, ".accdb"},
      {scratch.Write("cut.mdb", calendar.substr(0, 10000)), {"Date", "caldata"}, kFailureBadInput,
       "cut short"},
      {scratch.Write("lastpage.mdb", calendar.substr(0, calendar.size() - 4096)), {"Date", "caldata"},
       kFailureBadInput, "cut short"},
      {scratch.Write("half.mdb", calendar.substr(0, 20 * 4096)), {"Date", "caldata"}, kFailureBadInput,
       "cut short"},
      {scratch.Write("damaged.mdb", header_and_noise), {"Date", "caldata"}, kFailureBadInput, ""},
      {kFixtures + "/overflowTestV1997.mdb", {"Date", "caldata"}, kFailureBadInput, "no table \"Calendar\""},
      {kFixtures + "/calendar_jet4.mdb", {"Date", "body"}, kFailureBadInput, "no column \"body\""},
  };
  for (const Case& c : cases) {
    Failure failure = CaughtFailure([&] { ReadAccessTable(c.file, "Calendar", c.columns); });
    std::string message = failure.what();
    EXPECT_EQ(failure.number(), c.number) << c.file << ": " << message;
    // rfind with position 0 matches only at the start, so the message must begin with the file
    // path and ": ".
    EXPECT_EQ(message.rfind(c.file + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  // The "id" column exists but holds no text, so the failure names the column's type rather than a
  // missing column.
  Failure not_text = CaughtFailure(
      [] { ReadAccessTable(kFixtures + "/testIndexCodesV1997.mdb", "Table11", {"id"}); });
  EXPECT_NE(std::string(not_text.what()).find("not a text or memo column"), std::string::npos);
}

TEST(AccessTable, RefusesAMemoPastTheOutputLimit) {
  AccessReadOptions options;
  // 20,000 is below the entry's 26,190 characters, so the memo passes the limit in any stored form
  // of at least one byte per character.
  options.limits.output_bytes = 20000;  // less than the long entry stores
  Failure failure = CaughtFailure([&] { ReadAccessCalendar(kFixtures + "/calendar_jet4.mdb", options); });
  EXPECT_NE(std::string(failure.what()).find("past the reader's limit"), std::string::npos) << failure.what();
}

TEST(AccessTable, IgnoresTheLibrarysEnvironment) {
  // An empty MDBPATH entry would make the library search forever.
  setenv("MDBPATH", ":", 1);
  // The rows must still match below, so none of these variables may change how the reader decodes
  // or searches.
  setenv("MDBICONV", "ASCII", 1);
  setenv("MDB_JET3_CHARSET", "ASCII", 1);
  setenv("MDBOPTS", "debug_all", 1);
  std::vector<DayRow> rows = ReadAccessCalendar(kFixtures + "/calendar_jet4.mdb");
  // The variables are cleared before the comparison, so a failed expectation does not leave them
  // set for later tests.
  for (const char* name : {"MDBPATH", "MDBICONV", "MDB_JET3_CHARSET", "MDBOPTS"}) unsetenv(name);
  EXPECT_EQ(rows, CalendarFixtureRows());
}

}  // namespace
