/*
 * Tests the response side. EmitLine encodes a line to CP932, adds CR LF and passes it to the
 * exchange in a single write, and a character CP932 lacks goes out as a decimal character
 * reference. The tests also cover the HTML filters LineBreaksToHtml, EscapeAngleBrackets and
 * EscapeHtml. A MemoryExchange records each write, and CurrentRequestScope makes a RequestContext
 * over it the current request for EmitLine.
 */
#include "gateway/response.h"

#include <gtest/gtest.h>

#include "gateway/request.h"
#include "test_exchange.h"
#include "test_text.h"

namespace {

TEST(EmitLine, WritesCp932WithCrLfInOneWrite) {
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
  RequestContext request(exchange);
  CurrentRequestScope scope(request);
  for (const Case& c : cases) {
    exchange.writes.clear();
    EmitLine(T(c.text));
    EXPECT_EQ(exchange.writes, std::vector<std::string>{c.bytes}) << c.text;
  }
}

TEST(Filters, LineBreaksToHtml) {
  // Each LF becomes <BR> and every CR stays, so CR LF turns into CR <BR> and a lone CR is left as
  // it is.
  EXPECT_EQ(LineBreaksToHtml(U"a\r\nb\nc\r"), U"a\r<BR>b<BR>c\r");
}

TEST(Filters, EscapeAngleBracketsKeepsNumericReferences) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"<b>x</b> & y &#128512;", "&lt;b&gt;x&lt;/b&gt; &amp; y &#128512;"},
      {"<b>&amp;", "&lt;b&gt;&amp;amp;"},
      {"&lt;", "&amp;lt;"},
      {"&#x1F600;&#65;", "&#x1F600;&#65;"},
      {"&#;&#x;&#12&#X41;&#12a;", "&amp;#;&amp;#x;&amp;#12&amp;#X41;&amp;#12a;"},
      {"\"'", "\"'"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeAngleBrackets(T(c.in)), T(c.out)) << c.in;
}

TEST(Filters, EscapeHtmlEscapesEveryAmpersand) { EXPECT_EQ(EscapeHtml(U"<a&#65;>"), U"&lt;a&amp;#65;&gt;"); }

}  // namespace
