#include "gateway/error_page.h"

#include "gateway/request.h"
#include "gateway/response.h"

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

}  // namespace

void ShowInternalError(bool malformed_request) noexcept {
  const RequestContext& r = CurrentRequest();
  Attempt([&] { r.exchange.Restart(); });
  Attempt([&] {
    EmitPageHead(U"内部エラー", malformed_request ? U"400 Bad Request" : U"500 Internal Server Error");
  });
  Attempt([&] { EmitLine(U"<H1>" + EscapeHtml(r.SCRIPT_NAME) + U"のエラー</H1><hr>"); });
  Attempt([&] { EmitLine(U"次に示したような内部エラーが発生しました。"); });
  Attempt([&] { EmitLine(U"<PRE>" + EscapeHtml(r.failure_text) + U"</PRE><hr>"); });
  Attempt([&] { EmitLine(U"上記エラーメッセージとエラーコードを記録して下さい。<br>"); });
  Attempt([&] { EmitLine(U"エラー発生時にどのような操作を行ったのか記録して下さい。<br>"); });
  Attempt([&] { EmitLine(U"フォームや検索ボックスにどのようなデーターを入力したのか記録して下さい。<br>"); });
  Attempt([&] { EmitLine(U"以上の記録はエラー発生の解析と修正に役立ちます。<br>"); });
  Attempt([&] { EmitLine(U"それからこのサーバーの管理者に連絡して下さい。<hr>"); });
  Attempt([&] { EmitLine(U"<A HREF=\"mailto:" + r.webmaster_address + U"\">"); });
  Attempt([&] { EmitLine(U"<ADDRESS>&lt;" + r.webmaster_address + U"&gt;</ADDRESS></A>"); });
  Attempt([&] { EmitPageTail(); });
  Attempt([&] { r.exchange.CutHere(); });
}
