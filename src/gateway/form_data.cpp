#include "gateway/form_data.h"

#include <algorithm>
#include <string>

#include "base/code_page.h"
#include "base/failure.h"

namespace calendar {

namespace {

void CheckFieldCount(size_t count) {
  if (count >= kFormLimit) {
    ThrowMalformedRequest("Form data of " + std::to_string(count) + " fields is over the limit of " +
                              std::to_string(kFormLimit - 1),
                          kFailureOverflow);
  }
}

int HexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Value of the (up to) two hex digits at s[pos]; a single digit left at the
// end of s is read alone.
int HexByteAt(TextView s, size_t pos) {
  TextView h = pos < s.size() ? s.substr(pos, 2) : TextView();
  int value = 0;
  for (char32_t c : h) {
    int d = HexDigit(c);
    if (d < 0) value = -1;
    if (value >= 0) value = value * 16 + d;
  }
  if (h.empty() || value < 0) {
    std::string shown = ToUtf8(s.substr(pos - 1, 3));
    ThrowMalformedRequest("Bad percent escape \"" + shown + "\" at character " + std::to_string(pos) +
                              " of a form field",
                          kFailureBadEscape);
  }
  return value;
}

bool MarkEscapeAt(TextView s, size_t pos, TextView escape) {
  return s.size() >= pos + 3 && s.substr(pos, 3) == escape;
}

}  // namespace

Text DecodePercentEscapes(TextView s) {
  if (s.find(U'%') == TextView::npos) return Text(s);
  if (s.size() >= kFormLimit) {
    ThrowMalformedRequest("Form text of " + std::to_string(s.size()) + " characters with escapes is over the limit of " +
                              std::to_string(kFormLimit - 1),
                          kFailureOverflow);
  }
  Text result;
  result.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != U'%') {
      result += s[i++];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == U'%') {
      result += U'%';
      i += 2;
      continue;
    }
    int v = HexByteAt(s, i + 1);
    if (v <= 0x7F) {
      result += static_cast<char32_t>(v);
      i += 3;
    } else if (v >= 0xA0 && v <= 0xDF) {
      char32_t mark = 0;
      if (MarkEscapeAt(s, i + 3, U"%DE")) mark = U'\uFF9E';
      if (MarkEscapeAt(s, i + 3, U"%DF")) mark = U'\uFF9F';
      result += WidenKatakana(static_cast<unsigned char>(v), mark);
      i += mark ? 6 : 3;
    } else if (i + 3 < s.size() && s[i + 3] == U'%') {
      int t = HexByteAt(s, i + 4);
      result += CodePagePair(static_cast<unsigned char>(v), static_cast<unsigned char>(t));
      i += 6;
    } else {
      // Browsers leave a trail byte that is a plain character unescaped.
      int t = i + 3 < s.size() ? CodePageSingleByte(s[i + 3]) : -1;
      if (t < 0) {
        // No single-byte trail follows: the lead stands alone, and whatever
        // follows is decoded on its own.
        result += U'\uFFFD';
        i += 3;
      } else {
        result += CodePagePair(static_cast<unsigned char>(v), static_cast<unsigned char>(t));
        i += 4;
      }
    }
  }
  return result;
}

Text DecodeFormText(TextView text) {
  if (text.empty()) return Text();
  Text plus_free(text);
  std::replace(plus_free.begin(), plus_free.end(), U'+', U' ');
  return DecodePercentEscapes(plus_free);
}

void SplitFormPairs(TextView text, FieldTable& table) {
  size_t k = static_cast<size_t>(std::count(text.begin(), text.end(), U'='));
  if (k == 0) return;
  size_t next = table.size();
  // Checked before the table grows: a body of nothing but "=" would
  // otherwise cost dozens of bytes per character before it is refused.
  CheckFieldCount(next + k);
  table.resize(next + k);
  size_t cursor = 0;
  for (size_t n = 0; n < k; ++n) {
    size_t eq = text.find(U'=', cursor);
    if (eq == TextView::npos) break;
    size_t amp = text.find(U'&', eq);
    if (amp == TextView::npos) amp = text.size();
    FormField& field = table[next + n];
    field.name = DecodeFormText(text.substr(cursor, eq - cursor));
    field.value = DecodeFormText(text.substr(eq + 1, amp - eq - 1));
    cursor = amp + 1;
    if (cursor > text.size()) cursor = text.size();
  }
}

Text FieldValue(const FieldTable& table, TextView name) {
  CheckFieldCount(table.size());
  Text result;
  for (const FormField& field : table) {
    if (!SameIgnoringAsciiCase(field.name, name)) continue;
    if (result.empty()) {
      result = field.value;
    } else {
      result += U';';
      result += field.value;
    }
  }
  return result;
}

}  // namespace calendar
