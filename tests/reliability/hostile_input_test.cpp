// Hostile input on its way to the store: keys shaped like SQL never reach it,
// and a text full of quotes, wildcards, NUL, every CP932 lead byte and tens of
// thousands of characters is stored and read back exactly.
#include <gtest/gtest.h>

#include "reliability/board_probe.h"
#include "support/cgi_runner.h"

namespace {

using namespace std::string_literals;

TEST(HostileInput, KeysShapedLikeSqlAreRefused) {
  BoardDirectory board;
  for (const std::string& key : {"19980720.dat"s, CurrentMonthKey() + "01.dat"}) {
    std::string body = EditorSubmission(key, "entry of " + key);
    ASSERT_EQ(RunCgi(board.program(), PostEnv(body), body).exit_status, 0);
  }
  const std::vector<StoredRow> rows = ReadRows(board.database());
  // A refused key leaves the dispatch with nothing to go on: the current
  // month, byte for byte as a request without fields gets it.
  const std::string current_month = RunCgi(board.program(), GetEnv("")).output;
  ASSERT_EQ(StatusOf(current_month), "200 OK");

  const std::vector<std::string> keys = {
      "19980720.dat' OR '1'='1",
      "19980720.dat'; DROP TABLE Calendar; --",
      "1998072%",
      "199807%",
      "1998%",
      "199807__.dat",
      "19980_",
      "______",
      "19980720.dat\0"s,
      "199807\0"s,
      "19980720.DAT",
      "19980720.dat ",
      " 199807",
      "+19807",
      "-19807",
      "１９９８０７２０.dat",
      "１９９８０７",
      "19980720.dat;19980721.dat",
      "199807) UNION SELECT sql, 1 FROM sqlite_master --",
  };
  for (const std::string& key : keys) {
    for (const std::string field : {"date", "hidden", "month"}) {
      const std::string fields = field + "=" + FormEncode(key) + "&S1=" + FormEncode("overwritten");
      CgiResult get = RunCgi(board.program(), GetEnv(fields));
      EXPECT_EQ(get.output, current_month) << field << " = " << key;
      CgiResult post = RunCgi(board.program(), PostEnv(fields), fields);
      EXPECT_EQ(post.output, current_month) << field << " = " << key << " (posted)";
    }
  }
  EXPECT_EQ(ReadRows(board.database()), rows);
}

// A text the store must keep exactly, its url-encoded pieces as a browser
// sends them (the field "S1" once per piece; the board joins repeated fields
// with ";"), and how the editor shows it.
struct HostileText {
  std::vector<std::string> encoded_pieces;
  std::string text;       // UTF-8, as it must be stored
  std::string page_text;  // as the pages write it: a character CP932 lacks as a reference
};

size_t CharacterCount(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void AddPiece(HostileText& t, const std::string& encoded, const std::string& text, const std::string& shown) {
  if (!t.encoded_pieces.empty()) {
    t.text += ";";
    t.page_text += ";";
  }
  t.encoded_pieces.push_back(encoded);
  t.text += text;
  t.page_text += shown;
}

HostileText MakeHostileText(size_t characters) {
  HostileText t;
  // Quotes, SQL, LIKE wildcards, escapes typed as text, markup and a NUL,
  // beginning with a line break as an entry may.
  const std::string hostile = std::string("\r\nquotes ' \" ` ’ ” '' \\' ") + "'); DROP TABLE Calendar; -- " + "/* */ " +
                              "LIKE 100% 50%_off _ __ % %% %25 " + "typed escapes %00 %41 %8 %ZZ %%00 " +
                              "markup <script>x</script> &lt; &amp; " + "&#128512; " +
                              "plus + equals = ampersand & semicolon ; " + "backslash \\ tilde ~ " +
                              std::string("NUL ") + '\0' + " end\r\n";
  std::string encoded = FormEncode(hostile), text = hostile;
  // Every lead byte, with the first trail that makes a character (or none:
  // U+FFFD) sent escaped, and with a letter as trail sent plain, as browsers
  // leave it.
  std::string page_text = hostile;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (bool letter : {false, true}) {
      std::string pair, character;
      for (int trail = 0x40; trail <= 0xFC && character.empty(); ++trail) {
        bool is_letter = (trail >= 'A' && trail <= 'Z') || (trail >= 'a' && trail <= 'z');
        if (letter != is_letter) continue;
        pair = {static_cast<char>(lead), static_cast<char>(trail)};
        try {
          character = Utf8(pair);
        } catch (const std::exception&) {
        }
      }
      if (character.empty()) pair = {static_cast<char>(lead), letter ? 'A' : '@'};
      encoded += FormEncodeBytes(pair);
      text += character.empty() ? "\uFFFD" : character;
      page_text += character.empty() ? "&#65533;" : character;
    }
  }
  AddPiece(t, encoded, text, page_text);
  // Japanese lines in pieces short enough to decode, then plain letters with
  // no escape at all, which decode at any length.
  std::string lines;
  for (int n = 0; CharacterCount(t.text) + 1 + CharacterCount(lines) < characters * 3 / 10; ++n) {
    lines += "日本語の行 " + std::to_string(n) + " 'です' 100%\r\n";
    if (FormEncode(lines).size() > 30000) {
      AddPiece(t, FormEncode(lines), lines, lines);
      lines.clear();
    }
  }
  if (!lines.empty()) AddPiece(t, FormEncode(lines), lines, lines);
  std::string letters;
  for (size_t n = 0; CharacterCount(t.text) + 1 + letters.size() < characters; ++n) {
    letters += n % 9 == 8 ? ' ' : static_cast<char>('a' + n % 26);
  }
  AddPiece(t, FormEncode(letters), letters, letters);
  return t;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

TEST(HostileInput, HostileTextIsStoredAndReadBackExactly) {
  BoardDirectory board;
  const HostileText t = MakeHostileText(40000);
  ASSERT_EQ(CharacterCount(t.text), 40000u);
  ASSERT_GT(t.encoded_pieces.size(), 2u);
  std::string body = "hidden=19980720.dat";
  for (const std::string& piece : t.encoded_pieces) {
    ASSERT_LT(piece.size(), 32767u);
    body += "&S1=" + piece;
  }
  body += "&B2=" + FormEncode("送信");

  CgiResult save = RunCgi(board.program(), PostEnv(body), body);
  ASSERT_EQ(StatusOf(save.output), "200 OK") << Utf8(save.output).substr(0, 2000);
  const std::vector<StoredRow> rows = ReadRows(board.database());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].date, "19980720.dat");
  ASSERT_TRUE(rows[0].caldata.has_value());
  EXPECT_TRUE(*rows[0].caldata == t.text) << "stored text differs";

  // The text typed as a reference is one a browser sends, so the editor
  // keeps it live; everything else reads back as stored.
  EXPECT_TRUE(EditorText(RunCgi(board.program(), GetEnv("date=19980720.dat")).output) ==
              Replaced(t.text, "&#128512;", "😀"))
      << "the editor shows a different text";
  std::string cell = MonthCells(RunCgi(board.program(), GetEnv("month=199807")).output)[20];
  EXPECT_TRUE(cell == Replaced(t.page_text, "\n", "<BR>")) << "the month page shows a different text";
  EXPECT_EQ(MonthCells(save.output)[20], cell);
}

// Text in the store that is not UTF-8, as another program may leave it, shows
// one U+FFFD for each byte that is not part of a character.
TEST(HostileInput, StoredBytesThatAreNotUtf8ShowAsReplacementCharacters) {
  BoardDirectory board;
  const std::string body = EditorSubmission("19980720.dat", "x");
  ASSERT_EQ(RunCgi(board.program(), PostEnv(body), body).exit_status, 0);
  const std::string bad = "&#65533;";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xE3\x81\x82", "あ"},
      {"\x82\xA0", bad + bad},                      // CP932 bytes stored as they came
      {"a\xE3\x81", "a" + bad + bad},               // cut short
      {"\xC0\x80", bad + bad},                      // overlong NUL
      {"\xE0\x80\x80", bad + bad + bad},            // overlong
      {"\xED\xA0\x80", bad + bad + bad},            // surrogate
      {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // past U+10FFFF
      {"\xF5\x80\x80", bad + bad + bad},            // lead bytes no UTF-8 has
      {"\xF8\x88\x80\x80\x80", bad + bad + bad + bad + bad},
      {"\xFF\xBF\xBF", bad + bad + bad},
  };
  for (const auto& [bytes, shown] : cases) {
    WriteCaldata(board.database(), "19980720.dat", bytes);
    EXPECT_EQ(EditorText(RunCgi(board.program(), GetEnv("date=19980720.dat")).output),
              Replaced(shown, bad, "\uFFFD"))
        << testing::PrintToString(bytes);
    EXPECT_EQ(MonthCells(RunCgi(board.program(), GetEnv("month=199807")).output)[20], shown)
        << testing::PrintToString(bytes);
  }
}

}  // namespace
