// calendar-admin's import-access, export and import, run as a site owner runs
// them; the imported entries are then read back through calendar.cgi run as a
// web server runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin_tool/board_files.h"
#include "support/cgi_runner.h"
#include "end_to_end/expected_pages.h"
#include "admin_tool/program_runner.h"

namespace fs = std::filesystem;

namespace {

const std::string kAccessFixtures = std::string(CALENDAR_TEST_FIXTURES) + "/access";

// Passes only when the run exits nonzero and standard error holds exactly one newline and starts
// with "calendar-admin: "; context labels each failed expectation so a looped case can be told
// apart.
void ExpectOneLineFailure(const ProgramResult& r, const std::string& context) {
  EXPECT_NE(r.status, 0) << context;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << context << ": " << r.err;
  EXPECT_TRUE(r.err.starts_with("calendar-admin: ")) << context << ": " << r.err;
}

// The 26,190-character entry of the calendar fixtures: numbered phrases, ten
// to a CR LF ended line.
std::string LongEntry() {
  std::string text;
  // Entry i gets CR LF when i % 10 is 9 and a space otherwise, so 300 lines result and the text
  // ends with CR LF. The count: 3000 × 4 characters of 長い本文, 10,890 digits for 0 to 2999, 2,700
  // spaces and 300 × 2 line ends, 26,190 in all.
  for (int i = 0; i < 3000; ++i) text += "長い本文" + std::to_string(i) + (i % 10 == 9 ? "\r\n" : " ");
  return text;
}

// The rows of the calendar fixtures as the board stores them: empty text as
// Null.
std::vector<Row> ImportedCalendarRows() {
  // Rows are in date order. The 21st and 23rd are the two Null rows the import summary counts.
  return {{"19980720.dat", "Meeting at 10:00\r\nBring notes"},
          {"19980721.dat", std::nullopt},
          {"19980722.dat", "会議 10時から（第一会議室）"},
          {"19980723.dat", std::nullopt},
          {"19980724.dat", "Ümlaut café — “quotes”, comma, \"dq\" <b>&amp;</b>"},
          {"19980725.dat", "ASCII then 日本語 then ASCII again ①㈱ｶﾀｶﾅ～"},
          {"19980726.dat", LongEntry()}};
}

// CP932 bytes of UTF-8 text, a character CP932 lacks as a decimal reference,
// as the board writes its pages.
std::string Cp932WithReferences(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    // The lead byte alone gives the sequence length: 0xF0 and up is 4 bytes, 0xE0 is 3, 0xC0 is 2,
    // anything lower is 1.
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::string character = utf8.substr(i, length);
    i += length;
    try {
      // Cp932 throws std::runtime_error for a character it cannot encode; only that case falls
      // through to a numeric reference.
      out += Cp932(character);
    } catch (const std::runtime_error&) {
      // Masks off the length marker bits of the lead byte, then appends six bits from each
      // continuation byte. For Ü (C3 9C): the mask is 0x1F, giving 3, and (3 << 6) | 0x1C is 220,
      // so a failing Ü becomes "&#220;".
      unsigned long code = lead & (0xFF >> (length + 1));
      for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(character[k]) & 0x3F);
      out += "&#" + std::to_string(code) + ";";
    }
  }
  return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes just past the inserted text, so a replacement that contains from, such as
  // "\n" to "\r\n", is not matched again and cannot loop.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Page(const BoardDirectory& dir, const std::string& query) {
  // Only the CGI output is compared; any exit status from RunCgi is dropped.
  return RunCgi(dir.program(), GetEnv(query)).output;
}

// The July 1998 page with the calendar fixture's entries: markup as it is,
// each LF as "<BR>", a Null day as "<BR>".
std::string ExpectedJuly1998() {
  // Indices are day minus one, so days[19] is 20 July.
  std::vector<MonthDay> days = EmptyDays(3, 31);  // 1 July 1998 was a Wednesday
  // Only LF becomes <BR>; the CR of the stored CR LF stays in the page.
  days[19].text = "Meeting at 10:00\r<BR>Bring notes";
  days[21].text = "会議 10時から（第一会議室）";
  // The 24th gets a marker that is swapped after MonthPage builds the page. That day's bytes are
  // then the CP932 form, with numeric references, of the raw stored text, literal <b>&amp;</b>
  // included.
  days[23].text = "@24@";
  days[24].text = "ASCII then 日本語 then ASCII again ①㈱ｶﾀｶﾅ～";
  days[25].text = Replaced(LongEntry(), "\n", "<BR>");
  return Replaced(MonthPage("1998年7月", "199807", "199806", "199808", days), "@24@",
                  Cp932WithReferences("Ümlaut café — “quotes”, comma, \"dq\" <b>&amp;</b>"));
}

std::string ExpectedEditor(const std::string& day, const std::string& textarea) {
  // The same marker swap puts the CP932 bytes of the textarea text into the editor page. Callers
  // pass that text already escaped as the editor should show it.
  return Replaced(EditorPage(day, "@@"), "@@", Cp932WithReferences(textarea));
}

}  // namespace

TEST(ImportAccess, TheOldCalendarArrivesExactlyOnTheBoardsPages) {
  // Both Access fixtures must give identical rows, summary and pages; each gets a fresh board
  // directory.
  for (const char* name : {"calendar_jet4.mdb", "calendar_jet4_nocomp.mdb"}) {
    BoardDirectory dir;
    const std::string file = kAccessFixtures + "/" + name;
    ProgramResult r = RunAdmin({"--database", dir.database(), "import-access", file});
    ASSERT_EQ(r.status, 0) << r.err;
    // Seven rows are read and imported. Two arrive as Null, one of which held empty text in the
    // Access file.
    EXPECT_EQ(r.out, file + ": 7 rows read, 7 imported, 0 skipped, 2 Null (1 of them empty text)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadRows(dir.database()), ImportedCalendarRows()) << name;

    EXPECT_EQ(Page(dir, "month=199807"), ExpectedJuly1998()) << name;
    const struct {
      const char* day;
      std::string textarea;
    } editors[] = {
        {"19980720.dat", "Meeting at 10:00\r\nBring notes"},
        {"19980721.dat", ""},
        {"19980724.dat", "Ümlaut café — “quotes”, comma, \"dq\" &lt;b&gt;&amp;amp;&lt;/b&gt;"},
        {"19980725.dat", "ASCII then 日本語 then ASCII again ①㈱ｶﾀｶﾅ～"},
        {"19980726.dat", LongEntry()},
    };
    for (const auto& editor : editors) {
      EXPECT_EQ(Page(dir, std::string("date=") + editor.day), ExpectedEditor(editor.day, editor.textarea))
          << name << " " << editor.day;
    }
  }
}

// Rows the board cannot hold are listed and left out; the rest arrive.
TEST(ImportAccess, ListsTheRowsItSkips) {
  // The uncompressed fixture holds the day keys as UTF-16LE, so they can be found and overwritten
  // in place.
  std::string bytes = FileBytes(kAccessFixtures + "/calendar_jet4_nocomp.mdb");
  auto utf16 = [](const std::string& ascii) {
    std::string out;
    // Each ASCII byte followed by a zero byte is its UTF-16LE form.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  // Row 5's key stops being a day key, and row 6's becomes a second 19980720.dat, which clashes
  // with row 1.
  for (const auto& [from, to] : {std::pair{"19980724.dat", "1998072X.dat"}, {"19980725.dat", "19980720.dat"}}) {
    const size_t at = bytes.find(utf16(from));
    ASSERT_NE(at, std::string::npos) << from;
    // The replacement is exactly as long as the key it overwrites, 24 bytes, so nothing else in
    // the file moves.
    bytes.replace(at, utf16(to).size(), utf16(to));
  }
  BoardDirectory dir;
  const std::string file = dir.path() + "/old.mdb";
  WriteFile(file, bytes);
  ProgramResult r = RunAdmin({"--database", dir.database(), "import-access", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "skipped row 5: \"1998072X.dat\" is not a day key (yyyymmdd.dat)\n"
            "skipped row 6: \"19980720.dat\" comes again\n" +
                file + ": 7 rows read, 5 imported, 2 skipped, 2 Null (1 of them empty text)\n");
  std::vector<Row> expected = ImportedCalendarRows();
  // Drops the 24th and 25th, positions 4 and 5, which are the two skipped rows.
  expected.erase(expected.begin() + 4, expected.begin() + 6);
  EXPECT_EQ(ReadRows(dir.database()), expected);
}

// Whatever is wrong with the file, the database stays as it was, even with
// --replace.
TEST(ImportAccess, RefusesBadFilesLeavingTheDatabaseUntouched) {
  BoardDirectory dir;
  // The board database starts with one row. Its bytes must match after every refused run.
  MakeBoardDatabase(dir.database(), {{"20000101.dat", "kept"}});
  const std::string before = FileBytes(dir.database());
  const std::string calendar = FileBytes(kAccessFixtures + "/calendar_jet4_nocomp.mdb");
  std::string random(65536, '\0');
  // A fixed formula fills the buffer, so every run tests the same bytes.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 11);
  std::string accdb = calendar;
  // Overwrites 15 header bytes from offset 4 with the ACE signature text; the rest stays the Jet
  // file.
  accdb.replace(4, 15, "Standard ACE DB");
  std::string no_column = calendar;
  // The column name in UTF-16LE; the explicit length of 14 keeps the embedded zero bytes.
  const std::string caldata("c\0a\0l\0d\0a\0t\0a\0", 14);
  for (size_t at = no_column.find(caldata); at != std::string::npos; at = no_column.find(caldata, at + 1)) {
    // Every occurrence is renamed to the same length, so the file stays well formed but has no
    // caldata column.
    no_column.replace(at, caldata.size(), std::string("c\0a\0l\0d\0a\0t\0x\0", 14));
  }
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.mdb", ""},
      {"random.mdb", random},
      {"truncated.mdb", calendar.substr(0, calendar.size() / 2)},
      {"last-page-missing.mdb", calendar.substr(0, calendar.size() - 4096)},
      {"new-access.accdb", accdb},
      {"no-column.mdb", no_column},
  };
  // A directory, a different Access fixture and a path that does not exist join the written cases.
  std::vector<std::string> files = {dir.path(), kAccessFixtures + "/testUnicodeCompV2003.mdb",
                                    dir.path() + "/missing.mdb"};
  for (const auto& c : cases) {
    files.push_back(dir.path() + "/" + c.name);
    WriteFile(files.back(), c.bytes);
  }
  for (const std::string& file : files) {
    // --replace is given so that even a run allowed to discard existing rows must leave them.
    ProgramResult r = RunAdmin({"--database", dir.database(), "import-access", "--replace", file});
    ExpectOneLineFailure(r, file);
    EXPECT_EQ(FileBytes(dir.database()), before) << file;
  }
}

// The old Access file still under the board's name is never written to.
TEST(ImportAccess, LeavesAnAccessFileInTheDatabasesPlaceAsItWas) {
  BoardDirectory dir;
  const std::string access = FileBytes(kAccessFixtures + "/calendar_jet4.mdb");
  // An Access file sits where the board's database should be.
  WriteFile(dir.database(), access);
  const std::string export_file = dir.path() + "/entries.jsonl";
  WriteFile(export_file, "{\"date\": \"19980720.dat\", \"text\": \"x\"}\n");
  const std::vector<std::vector<std::string>> commands = {
      {"import-access", "--replace", kAccessFixtures + "/calendar_jet4.mdb"},
      {"import-access", dir.database()},
      {"import", "--replace", export_file},
      {"restore", export_file},
  };
  for (std::vector<std::string> args : commands) {
    // With the two prefix arguments in place, args[2] is the command name, which labels the
    // failure.
    args.insert(args.begin(), {"--database", dir.database()});
    ProgramResult r = RunAdmin(args);
    ExpectOneLineFailure(r, args[2]);
    EXPECT_NE(r.err.find("move it aside"), std::string::npos) << r.err;
  }
  // After all four refusals the Access file is byte for byte the same.
  EXPECT_EQ(FileBytes(dir.database()), access);
}

TEST(ImportAccess, RefusesToMixIntoAHeldDatabaseUnlessToldWhatWins) {
  struct Case {
    std::vector<std::string> options;
    int status;
    std::vector<Row> rows;  // after
  };
  const std::string file = kAccessFixtures + "/calendar_jet4.mdb";
  const std::vector<Row> held = {{"19980720.dat", "held"}, {"19990101.dat", "other"}};
  std::vector<Row> replaced = ImportedCalendarRows();
  std::vector<Row> kept = ImportedCalendarRows();
  // 19980720.dat is both the first imported row and a held row; with --keep-existing the held text
  // wins.
  kept[0] = held[0];
  // The held row with no imported counterpart survives every merge and is expected last, after the
  // 1998 days.
  kept.push_back(held[1]);
  std::vector<Row> preferred = ImportedCalendarRows();
  preferred.push_back(held[1]);
  // No option and two contradictory options both exit 64 and leave the held rows. Each accepted
  // option gives a different mix.
  const Case cases[] = {
      {{}, 64, held},
      {{"--replace"}, 0, replaced},
      {{"--keep-existing"}, 0, kept},
      {{"--prefer-imported"}, 0, preferred},
      {{"--replace", "--keep-existing"}, 64, held},
  };
  for (const Case& c : cases) {
    BoardDirectory dir;
    MakeBoardDatabase(dir.database(), held);
    std::vector<std::string> args = {"--database", dir.database(), "import-access", file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramResult r = RunAdmin(args);
    // Labels a case by its first option only; the two-option case reports as --replace.
    const std::string name = c.options.empty() ? "(none)" : c.options[0];
    EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
    EXPECT_EQ(ReadRows(dir.database()), c.rows) << name;
  }
}

// Every character survives an export and its import, Null and empty text
// stay apart, and the lines are the documented format.
TEST(ExportImport, GiveBackTheSameRows) {
  BoardDirectory dir;
  // Null and "" must stay apart. The embedded NUL needs the explicit length 8. The emoji and
  // escapes test JSON string encoding.
  const std::vector<Row> rows = {{"19980720.dat", "line\r\nbreak"},
                                 {"19980721.dat", std::nullopt},
                                 {"19980722.dat", ""},
                                 {"19980723.dat", std::string("nul\0byte", 8)},
                                 {"19980724.dat", "😀 outside CP932, \"quoted\" \\ back\tslash"},
                                 {"19980726.dat", LongEntry()}};
  MakeBoardDatabase(dir.database(), rows);
  const std::string file = dir.path() + "/entries.jsonl";
  ProgramResult exported = RunAdmin({"--database", dir.database(), "export", file});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string lines = FileBytes(file);
  // Only the first three lines are pinned: a space after each colon, CR LF escaped, Null as null,
  // empty text as "".
  EXPECT_TRUE(lines.starts_with("{\"date\": \"19980720.dat\", \"text\": \"line\\r\\nbreak\"}\n"
                                "{\"date\": \"19980721.dat\", \"text\": null}\n"
                                "{\"date\": \"19980722.dat\", \"text\": \"\"}\n"))
      << lines.substr(0, 300);
  // With no path, or with "-", export writes the same bytes to standard output.
  EXPECT_EQ(RunAdmin({"--database", dir.database(), "export"}).out, lines);
  EXPECT_EQ(RunAdmin({"--database", dir.database(), "export", "-"}).out, lines);

  BoardDirectory fresh;
  ProgramResult imported = RunAdmin({"--database", fresh.database(), "import", file});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(ReadRows(fresh.database()), rows);
  BoardDirectory piped;
  // import "-" reads the export from standard input.
  ASSERT_EQ(RunAdmin({"--database", piped.database(), "import", "-"}, lines).status, 0);
  EXPECT_EQ(ReadRows(piped.database()), rows);

  // restore takes an export too, replacing every entry.
  BoardDirectory restored;
  // The 2000 row is not in the export and must be gone after restore.
  MakeBoardDatabase(restored.database(), {{"20000101.dat", "gone"}});
  ASSERT_EQ(RunAdmin({"--database", restored.database(), "restore", file}).status, 0);
  EXPECT_EQ(ReadRows(restored.database()), rows);
}

// What editors leave around an export: a byte-order mark, blank lines after it.
TEST(ExportImport, TakeAByteOrderMarkAndTrailingBlankLines) {
  const std::string good = "{\"date\": \"19980720.dat\", \"text\": \"x\"}";
  // Each variant goes in through standard input into a fresh board.
  for (const std::string& content : {"\xEF\xBB\xBF" + good + "\n", good + "\n\n", good + "\r\n\r\n  \n"}) {
    BoardDirectory dir;
    ProgramResult r = RunAdmin({"--database", dir.database(), "import", "-"}, content);
    EXPECT_EQ(r.status, 0) << content << r.err;
    EXPECT_EQ(ReadRows(dir.database()), (std::vector<Row>{{"19980720.dat", "x"}})) << content;
  }
}

TEST(ExportImport, RefuseWhatIsNotAnExportLeavingTheDatabaseUntouched) {
  BoardDirectory dir;
  MakeBoardDatabase(dir.database(), {{"20000101.dat", "kept"}});
  const std::string before = FileBytes(dir.database());
  const std::string good = "{\"date\": \"19980720.dat\", \"text\": \"x\"}\n";
  // Most cases put a bad line after a good one, so a good first line must not be stored when a
  // later line fails. In order they are: missing text, an extra key, a number as text, invalid
  // UTF-8, a hyphenated date, a day that does not exist, a repeated date, and a blank line between
  // entries.
  const std::string cases[] = {
      "not json\n",
      good + "{\"date\": \"19980721.dat\"}\n",
      good + "{\"date\": \"19980721.dat\", \"text\": \"x\", \"extra\": 1}\n",
      good + "{\"date\": \"19980721.dat\", \"text\": 5}\n",
      good + "{\"date\": \"19980721.dat\", \"text\": \"\xff\"}\n",
      good + "{\"date\": \"1998-07-21\", \"text\": \"x\"}\n",
      good + "{\"date\": \"20261232.dat\", \"text\": \"x\"}\n",  // no such day
      good + good,
      good + "\n" + good,
  };
  for (const std::string& content : cases) {
    const std::string file = dir.path() + "/bad.jsonl";
    WriteFile(file, content);
    const ProgramResult imported = RunAdmin({"--database", dir.database(), "import", "--replace", file});
    ExpectOneLineFailure(imported, content);
    // import refuses with exit status 65; restore below is only required to fail with one line.
    EXPECT_EQ(imported.status, 65) << content << imported.err;
    ExpectOneLineFailure(RunAdmin({"--database", dir.database(), "restore", file}), content);
    EXPECT_EQ(FileBytes(dir.database()), before) << content;
  }
  // Export into a directory that does not exist must fail.
  ExpectOneLineFailure(RunAdmin({"--database", dir.database(), "export", dir.path() + "/no/such/dir"}), "dir");
  ExpectOneLineFailure(RunAdmin({"--database", dir.path() + "/missing.mdb", "export"}), "missing");
  // Exporting from a database that does not exist must not create it.
  EXPECT_FALSE(fs::exists(dir.path() + "/missing.mdb"));
}
