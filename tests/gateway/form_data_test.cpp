#include "gateway/form_data.h"

#include <gtest/gtest.h>

#include "support/test_text.h"

using namespace calendar;

namespace {

TEST(DecodeFormText, DecodesEscapes) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a+b%41", "a bA"},
      {"100%%", "100%"},
      {"%0D%0A", "\r\n"},
      {"%4", "\x04"},                   // one digit left at the end is read alone
      {"%5C%7e", "\\~"},
      {"%82%A0", "あ"},
      {"%83K", "ガ"},                   // lead escaped, trail byte sent plain
      {"%81%60%87%40", "～①"},
      {"%B6", "カ"},
      {"%B6%DE", "ガ"},
      {"%CA%DF%B3%DE", "パヴ"},
      {"%B6%de", "カ゛"},               // the mark merges only when escaped in upper case
      {"%DC%DE", "ワ゛"},               // no merged form in CP932
      {"%DE", "゛"},
      {"%A0", "\uFFFD"},
      {"%80%40", "\uFFFD"},            // not a pair
      {"%82", "\uFFFD"},               // lead with nothing after it
      {"%82あ", "\uFFFDあ"},           // lead before a character with no one-byte form
      {"%82%A0%82%A2x", "あいx"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeFormText(T(c.in)), T(c.out)) << c.in;
  EXPECT_EQ(DecodeFormText(T("%00")), Text(1, U'\0'));
}

// A form says its encoding in a "_charset_" field wherever it stands; a
// form without one, or one naming anything else, is CP932.
TEST(DeclaredCharset, ReadsTheFirstCharsetFieldAnywhere) {
  struct Case {
    std::string data;
    FormCharset charset;
  } cases[] = {
      {"_charset_=UTF-8&hidden=19980720.dat&S1=x", FormCharset::kUtf8},
      {"hidden=19980720.dat&S1=%E3%81%82&_charset_=utf-8", FormCharset::kUtf8},
      {"S1=a&_CHARSET_=Utf-8&B2=x", FormCharset::kUtf8},
      {"_charset_=Shift_JIS&S1=%82%A0", FormCharset::kCp932},
      {"_charset_=&S1=x", FormCharset::kCp932},
      {"hidden=19980720.dat&S1=%82%A0", FormCharset::kCp932},
      {"", FormCharset::kCp932},
      {"S1=_charset_=UTF-8", FormCharset::kCp932},        // in a value, not a field of its own
      {"S1=a%26_charset_%3DUTF-8", FormCharset::kCp932},  // the same, escaped as a browser sends it
      {"x_charset_=UTF-8&_charset_x=UTF-8", FormCharset::kCp932},
      {"_charset_=UTF-8x", FormCharset::kCp932},
      {"_charset_=Shift_JIS&_charset_=UTF-8", FormCharset::kCp932},  // the first one counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeclaredCharset(std::string_view(c.data)), c.charset) << c.data;
    EXPECT_EQ(DeclaredCharset(TextView(T(c.data))), c.charset) << c.data;
  }
}

TEST(DecodeFormText, Utf8EscapesAndCharactersBetweenThem) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a+b%41%%", "a bA%"},
      {"%E3%81%82%F0%9F%98%80", "あ😀"},
      {"%EF%BD%B6%EF%BE%9E%EF%BE%8A%EF%BE%9F%EF%BD%A1", "ガパ。"},  // widened as from CP932
      {"%EF%BE%9C%EF%BE%9E%EF%BE%9E", "ワ゛゛"},
      {"%E2%91%A0%EF%BD%9E", "①～"},
      {"あ%E3%81%84", "あい"},
      {"%E3%81", "\uFFFD\uFFFD"},  // a sequence cut short
      {"%82%A0", "\uFFFD\uFFFD"},  // CP932 bytes are not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeFormText(T(c.in), FormCharset::kUtf8), T(c.out)) << c.in;
  CaughtFailure([] { DecodeFormText(T("%E3%8G"), FormCharset::kUtf8); });
}

TEST(DecodeFormText, BadEscapesAreMalformedRequests) {
  for (const char* in : {"abc%", "%ZZ", "%G1", "%4Z", "%82%Z1", "%82%"}) {
    Failure f = CaughtFailure([&] { DecodeFormText(T(in)); });
    EXPECT_EQ(f.cause(), Failure::Cause::kMalformedRequest) << in;
    EXPECT_EQ(f.number(), kFailureBadEscape) << in;
  }
}

TEST(DecodeFormText, LengthLimitAppliesOnlyToTextWithEscapes) {
  Text plain(kFormLimit + 10, U'a');
  EXPECT_EQ(DecodeFormText(plain), plain);

  Text under = Text(kFormLimit - 4, U'a') + U"%41";
  EXPECT_EQ(DecodeFormText(under), Text(kFormLimit - 4, U'a') + U"A");

  Text at = Text(kFormLimit - 3, U'a') + U"%41";
  Failure f = CaughtFailure([&] { DecodeFormText(at); });
  EXPECT_EQ(f.cause(), Failure::Cause::kMalformedRequest);
  EXPECT_EQ(f.number(), kFailureOverflow);
}

TEST(FieldTable, SplitsAndLooksUp) {
  struct Case {
    std::string form;
    std::string name;
    std::string value;
  } cases[] = {
      {"month=199807", "month", "199807"},
      {"flag&a=1", "flag&a", "1"},  // a segment without "=" joins the next name
      {"flag&a=1", "a", ""},
      {"a=b=c", "a", "b=c"},
      {"=x&y=", "", "x"},
      {"=x&y=", "y", ""},
      {"date=1&DATE=2", "Date", "1;2"},
      {"x=1&&y=2", "y", ""},
      {"x=1&&y=2", "&y", "2"},
      {"a=&a=x", "a", "x"},  // an empty first value gives way to the next
      {"a=x&a=", "a", "x;"},
      {"S1=a+b%82%A0&B2=%91%97%90M", "s1", "a bあ"},
      {"S1=a+b%82%A0&B2=%91%97%90M", "B2", "送信"},
  };
  for (const Case& c : cases) {
    FieldTable table;
    SplitFormPairs(T(c.form), table);
    EXPECT_EQ(FieldValue(table, T(c.name)), T(c.value)) << c.form << " / " << c.name;
  }
}

TEST(FieldTable, ReservesOneEntryPerEqualsSign) {
  FieldTable table;
  SplitFormPairs(U"no pairs here", table);
  EXPECT_TRUE(table.empty());
  SplitFormPairs(U"a=b=c", table);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].name, U"");
  EXPECT_EQ(table[1].value, U"");
  SplitFormPairs(U"q=1", table);  // later text appends after the reserved entries
  EXPECT_EQ(table[2].name, U"q");
}

TEST(FieldTable, LookupFailsAtTheEntryLimit) {
  FieldTable table(kFormLimit - 1, FormField{U"x", U"1"});
  EXPECT_EQ(FieldValue(table, U"y"), U"");
  table.emplace_back();
  Failure f = CaughtFailure([&] { FieldValue(table, U"y"); });
  EXPECT_EQ(f.cause(), Failure::Cause::kMalformedRequest);
  EXPECT_EQ(f.number(), kFailureOverflow);
}

TEST(FieldTable, SplitRefusesTooManyFieldsBeforeTheTableGrows) {
  FieldTable table(10, FormField{U"x", U"1"});
  Failure f = CaughtFailure([&] { SplitFormPairs(Text(kFormLimit - 10, U'='), table); });
  EXPECT_EQ(f.cause(), Failure::Cause::kMalformedRequest);
  EXPECT_EQ(f.number(), kFailureOverflow);
  EXPECT_EQ(table.size(), 10u);
  SplitFormPairs(Text(kFormLimit - 11, U'='), table);  // one below the limit is taken
  EXPECT_EQ(table.size(), kFormLimit - 1);
}

}  // namespace
