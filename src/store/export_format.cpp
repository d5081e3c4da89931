/*
 * Writes and reads the export format, one JSON object per line with a "date" string and a "text"
 * string or null. AppendExportLine escapes through AppendJsonString. ParseExport splits the
 * content into lines and hands each one to ParseExportLine, whose LineParser is a small JSON
 * reader that accepts only those two members, each once, in either order. A LineError is turned
 * into a bad-input Failure that names the line number.
 */
#include "store/export_format.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "base/failure.h"

namespace calendar {

namespace {

// Decodes code points with NextUtf8 and escapes quote, backslash and every control character below
// U+0020, so a written line never holds a raw newline; other characters are re-encoded as UTF-8.
void AppendJsonString(std::string_view utf8, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = NextUtf8(utf8, i);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          AppendUtf8(TextView(&c, 1), out);
        }
    }
  }
  out += '"';
}

// What is wrong with a line of an export.
class LineError : public std::runtime_error {
 public:
  explicit LineError(const std::string& why) : std::runtime_error(why) {}
};

// Reads one line of an export; throws a LineError saying what is wrong.
class LineParser {
 public:
  explicit LineParser(std::string_view line) : line_(line) {}

  DayRow Parse() {
    std::optional<Text> date;
    // The outer optional tells whether the member was seen; the inner one tells whether its value
    // was a string rather than null.
    std::optional<std::optional<Text>> text;
    SkipSpace();
    Expect('{');
    for (bool first = true;; first = false) {
      SkipSpace();
      // Only before the first member may the object close, so "{}" parses and then fails for
      // lacking "date", while a trailing comma is refused by String's Expect.
      if (first && Peek() == '}') break;
      Text name = String();
      SkipSpace();
      Expect(':');
      SkipSpace();
      // A repeated member fails the !date or !text test and lands in the unexpected-member error.
      if (name == U"date" && !date) {
        date = String();
      } else if (name == U"text" && !text) {
        text = NullOrString();
      } else {
        throw LineError("unexpected member \"" + ToUtf8(name) + "\"");
      }
      SkipSpace();
      if (Peek() == '}') break;
      Expect(',');
    }
    Expect('}');
    SkipSpace();
    if (pos_ != line_.size()) throw LineError("text after the object");
    if (!date) throw LineError("no \"date\"");
    if (!text) throw LineError("no \"text\"");
    return DayRow{ToUtf8(*date), *text ? std::optional(ToUtf8(**text)) : std::nullopt};
  }

 private:
  // -1 marks the end of the line; bytes are read as unsigned, so UTF-8 lead bytes never come out
  // negative.
  int Peek() const { return pos_ < line_.size() ? static_cast<unsigned char>(line_[pos_]) : -1; }

  void Expect(char c) {
    if (Peek() != static_cast<unsigned char>(c)) throw LineError(std::string("expected '") + c + "'");
    ++pos_;
  }

  void SkipSpace() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r') ++pos_;
  }

  std::optional<Text> NullOrString() {
    // Only the four letters are checked; whatever follows them is left to the caller's next
    // Expect.
    if (line_.substr(pos_, 4) == "null") {
      pos_ += 4;
      return std::nullopt;
    }
    return String();
  }

  char32_t Hex4() {
    if (pos_ + 4 > line_.size()) throw LineError("short \\u escape");
    char32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      char h = line_[pos_++];
      int digit = h >= '0' && h <= '9'   ? h - '0'
                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                         : -1;
      if (digit < 0) throw LineError("bad \\u escape");
      value = value << 4 | static_cast<char32_t>(digit);
    }
    return value;
  }

  char32_t Escape() {
    char e = line_[pos_++];
    switch (e) {
      case '"': return U'"';
      case '\\': return U'\\';
      case '/': return U'/';
      case 'b': return U'\b';
      case 'f': return U'\f';
      case 'n': return U'\n';
      case 'r': return U'\r';
      case 't': return U'\t';
      case 'u': break;
      default: throw LineError("bad escape");
    }
    char32_t unit = Hex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) throw LineError("lone surrogate escape");
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (line_.substr(pos_, 2) != "\\u") throw LineError("lone surrogate escape");
    pos_ += 2;
    char32_t low = Hex4();
    if (low < 0xDC00 || low > 0xDFFF) throw LineError("lone surrogate escape");
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  Text String() {
    Expect('"');
    Text out;
    size_t run = pos_;  // start of the unescaped bytes not yet decoded
    // Decodes the unescaped bytes since run in one piece; it runs before each escape and before
    // the closing quote, so the text keeps its order.
    auto flush = [&] {
      std::string_view bytes = line_.substr(run, pos_ - run);
      Text decoded = FromUtf8(bytes);
      // FromUtf8 replaces bad bytes; only valid UTF-8 encodes back unchanged.
      if (ToUtf8(decoded) != bytes) throw LineError("invalid UTF-8");
      out += decoded;
    };
    for (;;) {
      int c = Peek();
      if (c < 0) throw LineError("unterminated string");
      if (c == '"' || c == '\\') {
        flush();
        ++pos_;
        if (c == '"') return out;
        // A backslash as the last byte leaves no escape character to read.
        if (pos_ >= line_.size()) throw LineError("unterminated string");
        out += Escape();
        run = pos_;
      } else if (c < 0x20) {
        throw LineError("control character in a string");
      } else {
        ++pos_;
      }
    }
  }

  std::string_view line_;
  size_t pos_ = 0;
};

}  // namespace

void AppendExportLine(const DayRow& record, std::string& out) {
  out += "{\"date\": ";
  AppendJsonString(record.date, out);
  out += ", \"text\": ";
  if (record.caldata) {
    AppendJsonString(*record.caldata, out);
  } else {
    out += "null";
  }
  out += "}\n";
}

// Lines are numbered from 1, counted after the mark once trailing blanks are cut. Any inner line,
// even a blank one, must be an entry, and a "\r" before "\n" is skipped by SkipSpace.
std::vector<DayRow> ParseExport(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // a byte-order mark some editors write
  // Blank lines at the end: no line of an entry ends in white space.
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r' || content.back() == ' ' ||
                              content.back() == '\t')) {
    content.remove_suffix(1);
  }
  std::vector<DayRow> records;
  size_t start = 0;
  // Empty content, or content of white space only, yields no records.
  for (long number = 1; start < content.size(); ++number) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    records.push_back(ParseExportLine(content.substr(start, end - start), number));
    start = end + 1;
  }
  return records;
}

DayRow ParseExportLine(std::string_view line, long number) {
  try {
    return LineParser(line).Parse();
  } catch (const LineError& error) {
    throw Failure(Failure::Cause::kBadInput, "line " + std::to_string(number) + " is not an entry: " + error.what(),
                  kFailureBadInput);
  }
}

// True also for an empty line; only spaces, tabs and carriage returns count as blank.
bool IsBlankExportLine(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace calendar
