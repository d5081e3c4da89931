// The bytes a page must be, written out line by line from UTF-8 so that the
// tests read like the page. Settings are the build's defaults.
#pragma once

#include <string>
#include <vector>

#include "support/cgi_runner.h"
#include "support/response_header.h"

// Every link and form action in the expected pages is built from this path, so changing it here
// changes all of them at once.
inline const std::string kScript = "/cgi-bin/calendar.cgi";

// The status defaults to 200 so that most pages pass only a title; ErrorPage passes its own status
// through PageHead.
inline std::string HeaderBytes(const std::string& status = "200 OK") { return ResponseHeader(status); }

// The CGI header and HTML head of a page titled title.
inline std::string PageHead(const std::string& title, const std::string& status = "200 OK") {
  // The head lines are joined with CR LF and converted to CP932, but the header bytes are added
  // unconverted in front of them.
  return HeaderBytes(status) + Cp932(CrLfLines({"<HTML><HEAD><TITLE>" + title + "</TITLE>",
                                                "<META HTTP-EQuiv=Content-Type Content=text/html; x-sjis>",
                                                "<META NAME=GENERATOR Content=FENWRIT by http://www.example.org/>",
                                                "</HEAD>", "<BODY bgcolor=#DDFFDD>"}));
}

// The credit line stays UTF-8 here and is converted only as part of the lines that contain it, in
// MonthPage and EditorPage.
inline const std::string kCredit =
    "ZOKRAN DAYLOOM Ver 0.9 By <A HREF=Mailto:maintainer@example.org>Board Maintainer</A>";

// A month page: title like "1998年7月", neighbours as yyyymm, and one
// (weekday label, text line) per day; day keys are month_key + dd + ".dat".
struct MonthDay {
  std::string weekday;
  std::string text;  // the line under "<td>", as UTF-8
};

// Each element of days gives one row, numbered from 1 in order. month_key is the yyyymm prefix of
// each day's link, so "199807" and the 20th element give date=19980720.dat.
inline std::string MonthPage(const std::string& title, const std::string& month_key, const std::string& prev,
                             const std::string& next, const std::vector<MonthDay>& days) {
  std::string lines = CrLfLines({"<body link=#000000 vlink=#00FF00>",
                                 "<CENTER><Big><Big>カレンダー形式掲示板(ADO ZOKRAN)</big></big>",
                                 "<H2><SMALL><A HREF=" + kScript + "?month=" + prev + ">前月</A></SMALL>", title,
                                 "<SMALL><A HREF=" + kScript + "?month=" + next + ">翌月</A></SMALL></H2>",
                                 "</CENTER>", "<CENTER>", "<table border=2 width=80% bordercolor=#000000>",
                                 "<colgroup align=center>", "<colgroup align=center>", "<colgroup align=left>",
                                 "<th width=10%>日</th>", "<th width=10%>曜日</th>", "<th width=80%>　　内容</th>"});
  for (size_t i = 0; i < days.size(); ++i) {
    std::string dd = std::to_string(i + 1);
    // The day is zero-padded to two digits for the key but shown unpadded as the link text: i = 4
    // gives "05" in the href and "5" as the label.
    if (dd.size() < 2) dd.insert(dd.begin(), '0');
    // Each day takes these lines: the row, the numbered link, the weekday cell, then a bare "<td>"
    // line with the day's text on its own line. This is why a search for "<td>\r\nfirst\r\n" finds
    // a saved entry.
    lines += CrLfLines({"<tr>",
                        "<td><A HREF=" + kScript + "?date=" + month_key + dd + ".dat>" + std::to_string(i + 1) +
                            "</A>",
                        "<td>" + days[i].weekday, "<td>", days[i].text});
  }
  lines += CrLfLines({"</table>", "</CENTER>", "<P><H6>　　　　　　　　　　" + kCredit + "</H6>", "</BODY></HTML>"});
  // The head reuses the same title, so it appears in both TITLE and H2, and the body is converted
  // once, after all rows are built.
  return PageHead(title) + Cp932(lines);
}

// The weekday labels from a given first weekday (0 = Sunday) for n days.
inline std::vector<MonthDay> EmptyDays(int first_weekday, int n) {
  // Index 0 is Sunday, shown in red, and index 6 is Saturday, in blue. The modulo wraps the week,
  // so first_weekday 3 with i = 4 picks index 0.
  static const char* const kLabels[] = {"<font color=#ff0000>日</font>", "月", "火", "水", "木", "金",
                                        "<font color=#0000ff>土</font>"};
  std::vector<MonthDay> days;
  // Each day gets "<BR>" as its text line.
  for (int i = 0; i < n; ++i) days.push_back({kLabels[(first_weekday + i) % 7], "<BR>"});
  return days;
}

inline std::string EditorPage(const std::string& day_key, const std::string& textarea_bytes_utf8) {
  // The key is read as yyyymmdd, so "19980720.dat" gives 1998年07月20日 with the padding kept. A key
  // shorter than six characters makes substr throw std::out_of_range.
  std::string heading = "<H2>(" + day_key.substr(0, 4) + "年" + day_key.substr(4, 2) + "月" + day_key.substr(6, 2) +
                        "日)の書き込み</H2>";
  // The page title and the hidden field carry the whole key unchanged. The textarea bytes go
  // between the tags as given, with no escaping done here.
  return PageHead("(" + day_key + ")の書き込み") +
         Cp932(CrLfLines({heading, "<form method=POST action=" + kScript + ">",
                          "<input type=hidden name=hidden value=" + day_key +
                              "><p><textarea rows=10 name=S1 cols=80>" + textarea_bytes_utf8 + "</textarea></p>",
                          "<p><input type=reset value=リセット name=B1> <input type=submit value=送信 name=B2 "
                          "tabindex=1></p>",
                          "</form>", "<P><H6>" + kCredit + "</H6>", "</BODY></HTML>"}));
}

// script_html and failure_html are inserted as given, so callers must supply them already in HTML
// form.
inline std::string ErrorPage(const std::string& status, const std::string& script_html,
                             const std::string& failure_html) {
  // The status reaches only the CGI header through PageHead; the title stays the same for every
  // error.
  return PageHead("内部エラー", status) +
         Cp932(CrLfLines({"<H1>" + script_html + "のエラー</H1><hr>", "次に示したような内部エラーが発生しました。",
                          "<PRE>" + failure_html + "</PRE><hr>",
                          "上記エラーメッセージとエラーコードを記録して下さい。<br>",
                          "エラー発生時にどのような操作を行ったのか記録して下さい。<br>",
                          "フォームや検索ボックスにどのようなデーターを入力したのか記録して下さい。<br>",
                          "以上の記録はエラー発生の解析と修正に役立ちます。<br>",
                          "それからこのサーバーの管理者に連絡して下さい。<hr>",
                          "<A HREF=\"mailto:webmaster@example.org\">",
                          "<ADDRESS>&lt;webmaster@example.org&gt;</ADDRESS></A>", "</BODY></HTML>"}));
}
