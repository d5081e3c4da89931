// The markup the modern view keeps of an entry: hostile markup in every
// disguise comes out harmless, text stays where it was text, and the
// markup old entries are written in stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "board/entry_markup.h"

using namespace calendar;

namespace {

// One entry and the UTF-8 that AllowedMarkup must keep of it.
struct Case {
  const char* entry;
  const char* kept;
};

// Prints the failing entry with each mismatch, so one bad case does not hide the others.
void ExpectKept(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(AllowedMarkup(c->entry), c->kept) << c->entry;
}

}  // namespace

// Tag names come out lowercase and attribute values quoted. Attributes not kept for a tag are
// dropped: face, border, and colspan=x, whose value is no number. Elements left open are closed,
// and a tbody is supplied, as the parser builds the tree. Misnested tags are split, so <i> reopens
// after </b>. References are resolved, and only what must be escaped is written back as a
// reference.
TEST(EntryMarkup, FormattingOldEntriesUseIsKept) {
  const Case cases[] = {
      {"<font color=#ff0000 size=+1 face=x>赤</font>と<B>太字</b><I>斜</I><u>下</u><s>消</s>",
       "<font color=\"#ff0000\" size=\"+1\">赤</font>と<b>太字</b><i>斜</i><u>下</u><s>消</s>"},
      {"<em>e</em><strong>s</strong><small>小</small><big>大</big>一<BR>二<br/>三",
       "<em>e</em><strong>s</strong><small>小</small><big>大</big>一<br>二<br>三"},
      {"<p>段落<div>区切り</div><span>s</span>",
       "<p>段落</p><div>区切り</div><span>s</span>"},
      {"<ul><li>一<li>二</ul><ol><li>三</ol>", "<ul><li>一</li><li>二</li></ul><ol><li>三</li></ol>"},
      {"<table border=1><caption>表</caption><tr><th colspan=2>見出し<td rowspan=\"3\" colspan=x>値</table>",
       "<table><caption>表</caption><tbody><tr><th colspan=\"2\">見出し</th><td rowspan=\"3\">値</td></tr></tbody></table>"},
      {"<table><thead><tr><td>a</thead><tfoot><tr><td>b</tfoot></table>",
       "<table><thead><tr><td>a</td></tr></thead><tfoot><tr><td>b</td></tr></tfoot></table>"},
      // Unclosed tags are closed where the parser closes them.
      {"閉じない<b>太字<i>斜体", "閉じない<b>太字<i>斜体</i></b>"},
      {"<b>a<i>b</b>c</i>", "<b>a<i>b</i></b><i>c</i>"},
      // Text and references are written back escaped.
      {"&amp;&lt;&gt;&quot;&#128512;&#x3042;&copy <", "&amp;&lt;&gt;\"😀あ© &lt;"},
      {"<font color='\"><script>x</script>'>x</font>", "<font color=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">x</font>"},
      {"", ""},
  };
  ExpectKept(std::begin(cases), std::end(cases));
}

// A kept link gets its href, with spaces, tabs and line feeds removed, and a fixed rel. Every
// other attribute goes. A script or data address in any case, behind whitespace, split by a tab or
// line break, or spelled with references loses the a tag but keeps its text. An a without href
// loses its tag, while a bare href is kept as empty. An img keeps only src and alt, and goes whole
// when its src is missing or is not a kept kind of address.
TEST(EntryMarkup, LinksAndImagesKeepOnlyHarmlessAddresses) {
  const Case cases[] = {
      {"<a href=\"https://example.org/?a=1&amp;b=2\" target=_blank onclick=x()>リンク</a>",
       "<a href=\"https://example.org/?a=1&amp;b=2\" rel=\"nofollow ugc noopener\">リンク</a>"},
      {"<A HREF=http://example.org/>h</A><a href=mailto:a@example.org>m</a><a href=\"?month=199807\">r</a>",
       "<a href=\"http://example.org/\" rel=\"nofollow ugc noopener\">h</a>"
       "<a href=\"mailto:a@example.org\" rel=\"nofollow ugc noopener\">m</a>"
       "<a href=\"?month=199807\" rel=\"nofollow ugc noopener\">r</a>"},
      {"<a href=\" \thttps://exa\nmple.org/ \">空白</a>",
       "<a href=\"https://example.org/\" rel=\"nofollow ugc noopener\">空白</a>"},
      // Every disguise of a script address: the link goes, its text stays.
      {"<a href=\"javascript:alert(1)\">x</a>", "x"},
      {"<a href=\"JavaScript:alert(1)\">x</a>", "x"},
      {"<a href=\" \x0Cjavascript:alert(1)\">x</a>", "x"},
      // The parser reads a control byte as U+FFFD: a relative address.
      {"<a href=\"\x01javascript:alert(1)\">x</a>",
       "<a href=\"\xEF\xBF\xBDjavascript:alert(1)\" rel=\"nofollow ugc noopener\">x</a>"},
      {"<a href=\"java\tscript:alert(1)\">x</a>", "x"},
      {"<a href=\"java\r\nscript:alert(1)\">x</a>", "x"},
      {"<a href=\"jav&#x61;script:alert(1)\">x</a>", "x"},
      {"<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</a>", "x"},
      {"<a href=\"javascript&colon;alert(1)\">x</a>", "x"},
      {"<a href=\"jav&#x09;ascript:alert(1)\">x</a>", "x"},
      {"<a href=javascript:alert(1)>x</a>", "x"},
      {"<a href=\"vbscript:x\">x</a><a href=\"data:text/html,<script>x</script>\">y</a>", "xy"},
      {"<a href>値なし</a><a>名前だけ</a>", "<a href=\"\" rel=\"nofollow ugc noopener\">値なし</a>名前だけ"},
      {"<img src=\"https://example.org/a.png\" alt='写真' width=1 onerror=x()>",
       "<img src=\"https://example.org/a.png\" alt=\"写真\">"},
      {"<img src=\"javascript:x\" alt=a><img src=\"data:image/png;base64,AA\"><img src><img alt=b>", ""},
      {"<img src=\"mailto:a@example.org\">", ""},
  };
  ExpectKept(std::begin(cases), std::end(cases));
}

// Script, style, iframe, title, noscript and template go with their content. Form controls, meta,
// link, base and embed go, but text inside a form, button, select or textarea stays. An li outside
// a list keeps only its text. Every element drops style, class, id and event attributes.
TEST(EntryMarkup, WhatCouldActOrRestyleIsDroppedAndItsTextKept) {
  const Case cases[] = {
      {"<meta http-equiv=refresh content=\"0;url=https://evil.example/\">前", "前"},
      {"前<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example/\">後", "前後"},
      {"<iframe src=\"https://evil.example/\">中</iframe>枠", "枠"},
      {"<style>body{display:none}</style>見える", "見える"},
      {"文<style>body{display:none}</style>字", "文字"},
      {"<script>alert(1)</script>後<script src=x></script>", "後"},
      {"<p style=\"color:red\" onclick=\"x()\" onmouseover=x() class=c id=i>p</p>", "<p>p</p>"},
      {"<link rel=stylesheet href=x><base href=\"https://evil.example/\">本文", "本文"},
      {"<object data=x>代替</object><embed src=x>", "代替"},
      {"<form action=https://evil.example/>a<form>b<input name=x value=y><button>送る</button></form>c",
       "ab送るc"},
      {"<select><option>選</option></select><textarea>区域</textarea>", "選区域"},
      {"<svg><script>x</script><text>図</text></svg><math><mi>数</mi></math>", "図数"},
      {"<blink>点滅</blink><noscript>n</noscript><template><b>t</b></template><title>題</title>", "点滅"},
      {"<!-- 注 --><![CDATA[x]]>後", "後"},
      {"<li>リストの外</li>", "リストの外"},
      {"<b onmouseover=x() style=x>太</b><font color=red style=\"x\" onclick=y>色</font>",
       "<b>太</b><font color=\"red\">色</font>"},
      {"<scr<script>ipt>alert(1)</script>", "ipt&gt;alert(1)"},
  };
  // In the last case the parser reads "<scr<script>" as one unknown tag and drops it. What follows
  // is left as escaped text, and the stray </script> is ignored.
  ExpectKept(std::begin(cases), std::end(cases));
  // A NUL byte in the entry is dropped, not kept as text.
  EXPECT_EQ(AllowedMarkup(std::string("a\0<b>b</b>", 10)), "a<b>b</b>");
}

// An entry whose only markup is whole <br> tags skips the parser. Its line feeds become "<BR>",
// carriage returns stay, ">" stays raw, references are resolved, and <br> keeps its written case.
// With any other markup, the parser turns "\r\n" into "\n" and the inserted <br> is lowercased.
TEST(EntryMarkup, LineFeedsBecomeLineBreaksAndPlainEntriesAreSparedTheParser) {
  EXPECT_EQ(ModernEntryHtml(U"一行目\r\n二行目 > 三\n"), "一行目\r<BR>二行目 > 三<BR>");
  EXPECT_EQ(ModernEntryHtml(U"<b>太</b>\r\n<meta http-equiv=refresh content=0>次"), "<b>太</b>\n<br>次");
  EXPECT_EQ(ModernEntryHtml(U"キャッシュからの&#128512;と①"), "キャッシュからの😀と①");
  EXPECT_EQ(ModernEntryHtml(U"一<br>二<Br>三\n"), "一<br>二<Br>三<BR>");
  // Only a whole "<br>" spares the parser.
  const std::u32string near_misses[] = {U"<br", U"a<br onclick=x>b", U"<brx>", U"<br>&lt;b&gt;", U"<b>"};
  // Anything short of a whole, plain <br> must give exactly what AllowedMarkup gives.
  for (const std::u32string& entry : near_misses) {
    EXPECT_EQ(ModernEntryHtml(entry), AllowedMarkup(ToUtf8(entry))) << ToUtf8(entry);
  }
  // A line feed inside a tag breaks it, as the classic page shows it.
  EXPECT_EQ(ModernEntryHtml(U"<a\nhref=\"javascript:x\">y</a>"), "href=\"javascript:x\"&gt;y");
}

// An entry may nest as deep as its length allows: it is read in pieces, and
// what is kept of each stays whole.
TEST(EntryMarkup, DeepNesting) {
  std::string entry;
  for (int i = 0; i < 13107; ++i) entry += "<div>";
  // The iframe is placed below every div, so dropping it shows the filtering still works at full
  // depth.
  const std::string kept = AllowedMarkup(entry + "底<iframe src=x></iframe>");
  EXPECT_NE(kept.find("底"), std::string::npos);
  EXPECT_EQ(kept.find("iframe"), std::string::npos);
  // Counting both tags checks that every div opened is closed once, with none lost or doubled
  // where pieces are joined.
  size_t open = 0, close = 0;
  for (size_t at = 0; (at = kept.find("<div>", at)) != std::string::npos; ++at) ++open;
  for (size_t at = 0; (at = kept.find("</div>", at)) != std::string::npos; ++at) ++close;
  EXPECT_EQ(open, 13107u);
  EXPECT_EQ(close, open);
}
