#include "gateway/response.h"

#include "gateway/error_page.h"

#include <gtest/gtest.h>

#include "support/test_exchange.h"
#include "support/test_text.h"

using namespace calendar;

namespace {

TEST(Response, WritesEachLineAsCp932WithCrLfInOneWrite) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"", "\r\n"},
      {"あ", "\x82\xA0\r\n"},
      {"ｶ", "\xB6\r\n"},
      {"1998年7月", "1998\x94\x4E" "7\x8C\x8E\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},  // line breaks inside a line are sent as they are
      {"😀", "&#128512;\r\n"},
  };
  MemoryExchange exchange;
  const Text script_name;
  Response response(exchange, script_name);
  for (const Case& c : cases) {
    exchange.writes.clear();
    response.Line(T(c.text));
    EXPECT_EQ(exchange.writes, std::vector<std::string>{c.bytes}) << c.text;
  }
}

// A page of the modern view writes UTF-8 and says so; a redirect's Location
// cannot end its line whatever it holds; the error page after a Restart is
// Shift_JIS again.
TEST(Response, Utf8PagesRedirectsAndTheErrorPageAfterThem) {
  MemoryExchange exchange;
  const Text script_name;
  Response response(exchange, script_name);
  response.UseCharset(PageCharset::kUtf8);
  response.Header(U"303 See Other", T("/cgi-bin/c.cgi?month=199807\r\nSet-Cookie: x=1 あ"));
  response.Line(T("あ😀"));
  std::string all;
  for (const std::string& w : exchange.writes) all += w;
  EXPECT_EQ(all,
            "Status: 303 See Other\r\n"
            "Location: /cgi-bin/c.cgi?month=199807%0D%0ASet-Cookie:%20x=1%20%E3%81%82\r\n"
            "Content-type: text/html; charset=utf-8\r\n"
            "Content-Security-Policy: script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'\r\n"
            "\r\n"
            "\xE3\x81\x82\xF0\x9F\x98\x80\r\n");
  response.Restart();
  exchange.writes.clear();
  response.Line(T("あ"));
  EXPECT_EQ(exchange.writes, std::vector<std::string>{"\x82\xA0\r\n"});
}

TEST(Filters, LineBreaksToHtml) {
  EXPECT_EQ(LineBreaksToHtml(U"a\r\nb\nc\r"), U"a\r<BR>b<BR>c\r");
}

// A line of pieces is one Write of their bytes in order: numbers padded,
// an entry's line feeds as "<BR>" (carriage returns stay), text encoded.
TEST(Response, WritesALineOfPiecesInOneWrite) {
  MemoryExchange exchange;
  const Text script_name;
  Response response(exchange, script_name);
  const EncodedText label(U"<font>日</font>");
  response.Line(U"<td>", Decimal{7, 2}, Decimal{1998}, label, EntryHtml{"\xE4\xB8\x80\r\nb\nc\r"}, U"月");
  EXPECT_EQ(exchange.writes,
            std::vector<std::string>{"<td>071998<font>\x93\xFA</font>\x88\xEA\r<BR>b<BR>c\r\x8C\x8E\r\n"});
}

// Only a reference as a browser sends it stays live: anything else would come
// back from the browser changed.
TEST(Filters, EscapeForEditorKeepsOnlyReferencesABrowserSends) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"<b>x</b> & y &#128512;", "&lt;b&gt;x&lt;/b&gt; &amp; y &#128512;"},
      {"<b>&amp;", "&lt;b&gt;&amp;amp;"},
      {"&lt;", "&amp;lt;"},
      {"&#12354;", "&amp;#12354;"},                  // あ: sent as CP932 bytes
      {"&#60;b&#62;A&#38;B&#65;", "&amp;#60;b&amp;#62;A&amp;#38;B&amp;#65;"},
      {"&#x1F600;&#X41;", "&amp;#x1F600;&amp;#X41;"},  // hexadecimal: never sent
      {"&#0128512;&#0;", "&amp;#0128512;&amp;#0;"},    // leading zero, NUL
      {"&#128;&#159;&#160;", "&amp;#128;&amp;#159;&#160;"},  // C1 controls; U+00A0 has no CP932 form
      {"&#165;&#8254;&#8722;&#12316;", "&amp;#165;&amp;#8254;&amp;#8722;&#12316;"},  // sent as bytes; 〜 is not
      {"&#55296;&#1114111;&#1114112;&#99999999;", "&amp;#55296;&#1114111;&amp;#1114112;&amp;#99999999;"},
      {"&#;&#x;&#12&#12a;&#", "&amp;#;&amp;#x;&amp;#12&amp;#12a;&amp;#"},
      {"\"'", "\"'"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForEditor(T(c.in)), T(c.out)) << c.in;
}

// Whatever a request puts in SCRIPT_NAME or the method, the log gets one line
// of bounded length.
TEST(ErrorLog, OneLineWhateverTheRequestHolds) {
  EXPECT_EQ(ErrorLogLine(U"calendar.cgi", U"500 Internal Server Error", T("保存できません Error Number =  8"), U"",
                         U"POST", U"/cgi-bin/calendar.cgi"),
            "calendar.cgi: 500 Internal Server Error: 保存できません Error Number =  8 (POST /cgi-bin/calendar.cgi)\n");
  EXPECT_EQ(ErrorLogLine(U"c", U"500 Internal Server Error", U"f", U"server\nsaid", U"GET", U"/x"),
            "c: 500 Internal Server Error: f: server\\x0asaid (GET /x)\n");
  EXPECT_EQ(ErrorLogLine(U"c", U"400 Bad Request", U"a\nb", U"", U"GET\r\n", U"/x\n[error] forged\\\x7F\x85"),
            "c: 400 Bad Request: a\\x0ab (GET\\x0d\\x0a /x\\x0a[error] forged\\x5c\\x7f\\x85)\n");
  std::string line =
      ErrorLogLine(U"c", U"400 Bad Request", U"f", Text(100000, U'D'), Text(100000, U'M'), Text(100000, U'/'));
  EXPECT_LT(line.size(), 1700u);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(Filters, EscapeHtmlEscapesEveryAmpersand) { EXPECT_EQ(EscapeHtml(U"<a&#65;>"), U"&lt;a&amp;#65;&gt;"); }

}  // namespace
