#include "board/month_page_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_exchange.h"

using namespace calendar;

namespace {

// A page is kept up to the cap and sent again, whole, only for its own key;
// a page over the cap, or one whose making failed, leaves nothing kept.
TEST(MonthPageCache, KeepsAPageUpToTheCapForItsKeyOnly) {
  MemoryExchange exchange;
  const Text script = U"/c.cgi";
  Response response(exchange, script);
  const MonthPageKey key{{1998, 7}, script, DefaultSiteSettings(), {}, {1, {2, 3}}};
  MonthPageCache cache(24);

  cache.ShowAndKeep(key, response, [&] {
    response.Line(U"0123456789");
    response.Line(U"日本語の行");
  });
  ASSERT_TRUE(cache.Holds());  // 24 bytes: at the cap
  exchange.writes.clear();
  EXPECT_TRUE(cache.Resend(key, response));
  EXPECT_EQ(exchange.writes, std::vector<std::string>{"0123456789\r\n\x93\xFA\x96{\x8C\xEA\x82\xCC\x8D\x73\r\n"});

  std::vector<MonthPageKey> others(6, key);
  others[0].month = {1998, 8};
  others[1].script_name = U"/d.cgi";
  others[2].site.title = "another title";
  others[3].store.opened = 2;
  others[4].store.content.others = 4;
  others[5].store.content.own = 4;
  for (size_t i = 0; i < others.size(); ++i) EXPECT_FALSE(cache.Resend(others[i], response)) << i;

  exchange.writes.clear();
  cache.ShowAndKeep(key, response, [&] { response.Line(U"0123456789abcdefghijklm"); });  // 25 bytes
  EXPECT_EQ(exchange.writes.size(), 1u);  // sent all the same
  EXPECT_FALSE(cache.Holds());

  cache.ShowAndKeep(key, response, [&] { response.Line(U"short"); });
  EXPECT_THROW(cache.ShowAndKeep(key, response,
                                 [&] {
                                   response.Line(U"half");
                                   throw std::runtime_error("failed");
                                 }),
               std::runtime_error);
  EXPECT_FALSE(cache.Holds());
}

}  // namespace
