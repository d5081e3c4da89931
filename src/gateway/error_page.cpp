#include "gateway/error_page.h"

#include <string>

namespace calendar {

namespace {

// Runs one step of the error page; a step that fails is skipped, since the
// page is the last thing the process can say.
template <typename Step>
void Attempt(Step step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

// Appends s as UTF-8 with control characters, DEL and backslash as \xHH, so
// that nothing a request sends can start a line of its own in the log.
void AppendLoggable(TextView s, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  for (char32_t c : s) {
    if (c < 0x20 || c == 0x7F || c == U'\\' || (c >= 0x80 && c <= 0x9F)) {
      out += "\\x";
      out += kHex[(c >> 4) & 15];
      out += kHex[c & 15];
    } else {
      out += ToUtf8(TextView(&c, 1));
    }
  }
}

}  // namespace

std::string ErrorLogLine(TextView program, TextView status, TextView failure_text, TextView detail,
                         TextView method, TextView script_name) {
  // Long enough for any failure text of the program; a longer SCRIPT_NAME or
  // method is cut rather than let a request fill the log.
  constexpr size_t kMaxPart = 512;
  std::string line;
  AppendLoggable(program.substr(0, kMaxPart), line);
  line += ": ";
  AppendLoggable(status, line);
  line += ": ";
  AppendLoggable(failure_text.substr(0, kMaxPart), line);
  if (!detail.empty()) {
    line += ": ";
    AppendLoggable(detail.substr(0, kMaxPart), line);
  }
  line += " (";
  AppendLoggable(method.substr(0, 32), line);
  line += ' ';
  AppendLoggable(script_name.substr(0, kMaxPart), line);
  line += ")\n";
  return line;
}

void ShowInternalError(Response& response, const PageFrame& frame, const RequestTerms& terms, TextView status,
                       TextView failure_text) noexcept {
  Response& r = response;
  Attempt([&] { r.Restart(); });
  Attempt([&] { frame.Begin(r, terms, U"内部エラー", status); });
  Attempt([&] { r.Line(U"<H1>" + EscapeHtml(r.script_name()) + U"のエラー</H1><hr>"); });
  Attempt([&] { r.Line(U"次に示したような内部エラーが発生しました。"); });
  Attempt([&] { r.Line(U"<PRE>" + EscapeHtml(failure_text) + U"</PRE><hr>"); });
  Attempt([&] { r.Line(U"上記エラーメッセージとエラーコードを記録して下さい。<br>"); });
  Attempt([&] { r.Line(U"エラー発生時にどのような操作を行ったのか記録して下さい。<br>"); });
  Attempt([&] { r.Line(U"フォームや検索ボックスにどのようなデーターを入力したのか記録して下さい。<br>"); });
  Attempt([&] { r.Line(U"以上の記録はエラー発生の解析と修正に役立ちます。<br>"); });
  Attempt([&] { r.Line(U"それからこのサーバーの管理者に連絡して下さい。<hr>"); });
  Text address;
  Attempt([&] { address = frame.WebmasterAddress(terms); });
  Attempt([&] { r.Line(U"<A HREF=\"mailto:" + address + U"\">"); });
  Attempt([&] { r.Line(U"<ADDRESS>&lt;" + address + U"&gt;</ADDRESS></A>"); });
  Attempt([&] { frame.End(r); });
  Attempt([&] { r.CutHere(); });
}

}  // namespace calendar
