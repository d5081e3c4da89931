// An entry's plain text for the feeds: what the HTML5 parser reads, and the
// shortcut for entries without markup, which must read the same.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>

#include "board/entry_text.h"

using namespace calendar;

TEST(EntryText, TextWithoutMarkupReadsAsTheParserReadsIt) {
  const char* texts[] = {
      "一行目\r\n二行目", "a\rb\r\r\nc", "  字下げ\t\r\n\r\n", "\r\n\r\n 前後の空白 \r\n", "", " \r\n\t",
      "x\n\ny",
  };
  for (const std::string text : texts) {
    // An empty element sends the text through the parser without changing what it shows.
    EXPECT_EQ(PlainTextOfEntry(text), PlainTextOfEntry("<b></b>" + text)) << text;
  }
  EXPECT_EQ(PlainTextOfEntry("a\rb\r\r\nc"), "a\nb\n\nc");
}

TEST(EntryText, MarkupGoesAndLineBreaksStay) {
  struct Case {
    const char* entry;
    const char* text;
  } cases[] = {
      {"<font color=red>赤</font>と<B>太字</b>", "赤と太字"},
      {"一<br>二<BR>三\r\n四", "一\n二\n三\n四"},
      {"<p>段落</p><div>区切り</div>後", "段落\n区切り\n後"},
      {"&amp;&lt;&gt;&quot;&#128512;&#x3042;&copy", "&<>\"😀あ©"},
      {"<script>x()</script><style>p{}</style>見える<!-- 隠れる -->", "見える"},
      {"閉じない<b>太字<i>斜体", "閉じない太字斜体"},
      {"<", "<"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainTextOfEntry(c.entry), c.text) << c.entry;
  EXPECT_EQ(PlainTextOfEntry(std::string("a\0b", 3)), "ab");
  EXPECT_EQ(FirstLine("一\n二"), "一");
}

// The processor seconds this thread has used: unlike the wall clock's, they
// do not grow while other processes have the processor.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The processor seconds reading depth open elements takes, the least of three runs.
double SecondsToRead(int depth) {
  std::string entry;
  for (int i = 0; i < depth; ++i) entry += "<div>";
  double least = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double start = ThreadSeconds();
    EXPECT_EQ(PlainTextOfEntry(entry + "底"), "底") << depth;
    least = std::min(least, ThreadSeconds() - start);
  }
  return least;
}

// An entry may nest as deep as its length allows: reading the longest
// (13,107 open elements) must neither run out of stack nor take the
// parser's quadratic time (half a second and more whole). Four times as deep
// takes about four times the processor time, not sixteen or more: two
// measures on the same machine, whatever its load. Pieces keep what is read.
TEST(EntryText, DeepNesting) {
  EXPECT_LT(SecondsToRead(13107), 8 * SecondsToRead(13107 / 4));
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "<b>" + std::to_string(i) + "</b>&amp;<br>";
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += std::to_string(i) + "&\n";
  expected.pop_back();
  EXPECT_EQ(PlainTextOfEntry(many), expected);
}
