/*
 * Tests the export format. AppendExportLine writes each DayRow as one JSON object line holding
 * date and text, with text null for a Null entry, and ParseExport reads such lines back into rows.
 * Writing escapes only what JSON requires and leaves other UTF-8 as it is. Reading also accepts
 * escapes, field order and spacing other writers may use. It refuses any line that is not exactly
 * such an object, with a failure naming its line number.
 */
#include "store/export_format.h"

#include <gtest/gtest.h>

#include "admin/admin_failure.h"
#include "support/test_text.h"

using namespace calendar;

namespace {

std::string Lines(const std::vector<DayRow>& records) {
  std::string out;
  for (const DayRow& record : records) AppendExportLine(record, out);
  return out;
}

TEST(ExportFormat, WritesOneEntryALine) {
  EXPECT_EQ(Lines({{"19980720.dat", "Meeting\r\nat ten"},
                   {"19980721.dat", std::nullopt},
                   {"19980723.dat", ""}}),
            "{\"date\": \"19980720.dat\", \"text\": \"Meeting\\r\\nat ten\"}\n"
            "{\"date\": \"19980721.dat\", \"text\": null}\n"
            "{\"date\": \"19980723.dat\", \"text\": \"\"}\n");
  EXPECT_EQ(Lines({{"x", std::string("\"\\\t\x01\x1F\x7F/", 7)}}),
            "{\"date\": \"x\", \"text\": \"\\\"\\\\\\t\\u0001\\u001f\x7F/\"}\n");
  EXPECT_EQ(Lines({{"x", std::string("\0", 1)}}), "{\"date\": \"x\", \"text\": \"\\u0000\"}\n");
  EXPECT_EQ(Lines({{"x", "①㈱～😀"}}), "{\"date\": \"x\", \"text\": \"①㈱～😀\"}\n");
}

TEST(ExportFormat, RoundTripsEveryCharacter) {
  Text all;
  // Every code point below 0x800 covers all one- and two-byte UTF-8 forms, controls and U+0000
  // included; the appended text adds three- and four-byte forms up to the highest code point.
  for (char32_t c = 0; c < 0x800; ++c) all += c;
  all += T("\xEF\xBF\xBD～①㈱ｶﾀｶﾅ😀\U0010FFFF");
  std::vector<DayRow> records = {{"19980720.dat", ToUtf8(all)},
                                 {"19980721.dat", std::nullopt},
                                 {"19980722.dat", ""},
                                 {"20260230.dat", std::string("\r\n\0\r\n", 5)}};
  EXPECT_EQ(ParseExport(Lines(records)), records);
}

TEST(ExportFormat, ReadsWhatOtherWritersMayWrite) {
  std::vector<DayRow> expected = {{"a", "é😀/\b\f"}, {"b", std::nullopt}};
  // A surrogate pair escape joins into one character and \/, \b and \f are read. date may follow
  // text, CR LF ends a line and the last line needs no LF.
  EXPECT_EQ(ParseExport("{\"text\":\"\\u00e9\\ud83d\\ude00\\/\\b\\f\",\"date\":\"a\"}\r\n"
                        "  { \"date\" : \"b\" , \"text\" : null }  "),
            expected);
  // Empty input is no lines, so no rows.
  EXPECT_TRUE(ParseExport("").empty());
}

TEST(ExportFormat, RefusesALineThatIsNotAnEntryNamingIt) {
  const std::string good = "{\"date\": \"19980720.dat\", \"text\": null}\n";
  const char* bad[] = {
      "",                                                  // an empty line
      "[\"19980720.dat\", null]",
      "{\"date\": \"19980720.dat\"}",                      // no text
      "{\"text\": null}",                                  // no date
      "{\"date\": null, \"text\": null}",                  // date is not a string
      "{\"date\": \"a\", \"text\": 5}",
      "{\"date\": \"a\", \"text\": null, \"extra\": 1}",
      "{\"date\": \"a\", \"date\": \"b\", \"text\": null}",
      "{\"date\": \"a\", \"text\": null} x",
      "{\"date\": \"a\", \"text\": nul}",
      "{\"date\": \"a\", \"text\": \"\\ud83d\"}",          // lone surrogate escape
      "{\"date\": \"a\", \"text\": \"\\ude00\"}",
      "{\"date\": \"a\", \"text\": \"\\x41\"}",
      "{\"date\": \"a\", \"text\": \"\\u12\"}",
      "{\"date\": \"a\", \"text\": \"\xC3\"}",            // invalid UTF-8
      "{\"date\": \"a\", \"text\": \"\xED\xA0\xBD\"}",    // an encoded surrogate
      "{\"date\": \"a\", \"text\": \"tab\there\"}",       // a raw control character
      "{\"date\": \"a\", \"text\": \"open}",
      "{\"date\": \"a\", \"text\": null",
  };
  for (const char* line : bad) {
    Failure failure = CaughtFailure([&] { ParseExport(good + good + line + "\n" + good); });
    EXPECT_EQ(failure.number(), kFailureBadInput) << line;
    EXPECT_EQ(std::string(failure.what()).rfind("line 3 is not an entry", 0), 0u)
        << line << ": " << failure.what();
  }
}

}  // namespace
