// Form data: URL-encoded text from the posted body and the query string,
// decoded from CP932 escapes, or UTF-8 ones where the data says so, into a
// request's field table.
#pragma once

#include <string_view>
#include <vector>

#include "base/text.h"

namespace calendar {

struct FormField {
  Text name;
  Text value;
};

// All fields of a request in arrival order: body fields, then query fields.
using FieldTable = std::vector<FormField>;

// Lookups and decodes count positions the way a signed 16-bit counter would:
// this many entries or characters are more than they can step through.
constexpr size_t kFormLimit = 32767;

// The encoding of a piece of form data: its bytes and its %XX escapes.
enum class FormCharset { kCp932, kUtf8 };

// The encoding url-encoded form data declares in a field named "_charset_"
// (ASCII case ignored, wherever it stands), which a browser fills with the
// encoding it sent the form in: kUtf8 when the first such field's value is
// "UTF-8" (ASCII case ignored); kCp932 for any other value and when there is
// no such field, as forms written before the field existed send.
FormCharset DeclaredCharset(std::string_view urlencoded);
FormCharset DeclaredCharset(TextView urlencoded);

// Appends the name=value pairs of text to table. The table first grows by one empty
// entry per "=" in text; entries are then filled in order, so a value holding
// "=" leaves empty entries behind. A segment without "=" joins the next name.
// Throws a malformed-request Failure, before the table grows, when it would
// hold kFormLimit entries or more. Escapes are decoded in charset.
void SplitFormPairs(TextView text, FieldTable& table, FormCharset charset = FormCharset::kCp932);

// "+" to blank, then DecodePercentEscapes.
Text DecodeFormText(TextView text, FormCharset charset = FormCharset::kCp932);

// Decodes %XX escapes: "%%" is "%"; bytes up to 0x7F are characters; a
// half-width katakana byte widens to full width, merging a following "%DE" or
// "%DF" mark; any other byte is the lead of a CP932 pair whose trail is the
// next escape or the next plain character. With kUtf8, the bytes of the
// escapes and of the characters between them are read together as UTF-8
// (a malformed byte gives U+FFFD), and half-width katakana widen, with a
// voiced or semi-voiced mark after them, as the CP932 reading widens them. Throws a malformed-request Failure on an
// escape that is not hexadecimal, or when text with a "%" holds kFormLimit
// characters or more.
Text DecodePercentEscapes(TextView text, FormCharset charset = FormCharset::kCp932);

// The values of every field of table named name (ASCII case ignored), joined
// by ";", except that an empty first value is replaced by the next. Empty
// when absent. Throws a malformed-request Failure when the table holds
// kFormLimit entries or more.
Text FieldValue(const FieldTable& table, TextView name);

}  // namespace calendar
