// What the reliability tests read back from the board: the rows of its
// database, read with SQLite directly, and the parts of its responses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// One row of "Calendar", as UTF-8.
struct StoredRow {
  std::string date;
  std::optional<std::string> caldata;  // empty where the column is Null
  bool operator==(const StoredRow&) const = default;
};

// Every row of the database at path, in key order. Throws when it cannot be
// read.
std::vector<StoredRow> ReadRows(const std::string& database);

// Sets "caldata" of the row for date to bytes exactly as they are, UTF-8 or
// not, as another program writing the file might.
void WriteCaldata(const std::string& database, const std::string& date, const std::string& bytes);

// What SQLite's integrity check says of the database at path ("ok" when it is
// sound).
std::string IntegrityCheck(const std::string& database);

// A browser's url-encoding of UTF-8 text in a Shift_JIS page: the text's CP932
// bytes, with letters, digits and "*-._" as they are, blank as "+", and every
// other byte as %XX; a character CP932 cannot carry is first written as a
// decimal reference ("&#128512;"), as the browser does.
std::string FormEncode(const std::string& utf8);

// The same encoding of CP932 bytes as they are.
std::string FormEncodeBytes(const std::string& cp932);


// The key of day (1-31) in month_key ("199807"): "19980701.dat".
std::string DayKey(const std::string& month_key, int day);

// The body the day editor's form posts for day_key when text is submitted.
std::string EditorSubmission(const std::string& day_key, const std::string& text);

// The text after "Status: " on the response's first line; empty without one.
std::string StatusOf(const std::string& response);

// Whether response is one complete page: the status, content type and policy
// header lines, an empty line, and a page ending with its closing line.
bool IsCompletePage(const std::string& response);

// Whether response is the complete internal-error page with that status.
bool IsErrorPage(const std::string& response, const std::string& status);

// The entry cell of each day of a month page, by day number, as UTF-8 ("<BR>"
// for a day without an entry).
std::map<int, std::string> MonthCells(const std::string& response);

// What a browser submits from the day editor's text area, as UTF-8: the text
// with its references read as a browser reads them ("&lt;", "&gt;", "&amp;",
// and "&#N;" / "&#xH;" as HTML maps their numbers), the line break after the
// start tag dropped, and every line break sent as CR LF.
std::string EditorText(const std::string& response);
