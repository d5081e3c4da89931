#include "admin/access/jet_text.h"

#include <gtest/gtest.h>

#include "admin/admin_failure.h"
#include "support/test_text.h"

using namespace calendar;

namespace {

TEST(JetText, DecodesJet4StoredForms) {
  struct Case {
    std::string stored;
    std::string text;
  } cases[] = {
      {std::string("A\0\xE5\x65", 4), "A日"},                    // UTF-16LE
      {std::string("=\xD8\x00\xDE", 4), "😀"},                   // a surrogate pair
      {std::string("\xFF\xFE" "ab", 4), "ab"},                   // compressed
      {std::string("\xFF\xFE" "a\0\xE5\x65\0b", 8), "a日b"},     // 00 switches mode
      {std::string("\xFF\xFE" "\0=\xD8\x01\xDE", 7), "😁"},      // pair in the wide mode
      {std::string("=\xD8" "A\0", 4), "\xEF\xBF\xBD" "A"},       // lone high surrogate
      {std::string("\x00\xDE", 2), "\xEF\xBF\xBD"},              // lone low surrogate
      {std::string("A\0B", 3), "A\xEF\xBF\xBD"},                 // odd last byte
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeJet4Text(c.stored), T(c.text)) << c.text;
}

TEST(JetText, DecodesJet3CodePages) {
  struct Case {
    int code_page;
    std::string stored;
    std::string text;
  } cases[] = {
      // 932 is CP932, not plain Shift-JIS: backslash, tilde, the full-width
      // tilde, NEC specials and half-width katakana.
      {932, "\\~\x81\x60\x87\x40\x87\x8A\xB6\xC0", "\\~～①㈱ｶﾀ"},
      {932, "\x82", "\xEF\xBF\xBD"},
      {1252, "a\xE4" "a a\xB0" "a a\x83" "a", "aäa a°a aƒa"},
      {1252, "\x81", "\xEF\xBF\xBD"},  // unassigned in 1252
      {1251, "\xCC\xE8\xF0", "Мир"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeJet3Text(c.stored, c.code_page), T(c.text)) << c.text;
}

TEST(JetText, RefusesAnUnknownCodePage) {
  Failure failure = CaughtFailure([] { DecodeJet3Text("abc", 99999); });
  EXPECT_EQ(failure.number(), kFailureBadInput);
  EXPECT_NE(std::string(failure.what()).find("99999"), std::string::npos);
}

}  // namespace
