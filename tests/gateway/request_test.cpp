#include "gateway/request.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gateway/form_data.h"
#include "support/test_exchange.h"
#include "support/test_text.h"

using namespace calendar;

namespace {

TEST(ContentLength, ReadsTheLeadingNumberRoundingHalvesToEven) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", 0},      {"abc", 0},    {"12", 12},        {" 12", 12},       {"12abc", 12},
      {"12.5", 12}, {"13.5", 14},  {"-3", -3},        {"+7", 7},         {"1e3", 1000},
      {"1e", 1},    {".5", 0},     {"2147483647", 2147483647},           {"-2147483648", -2147483648},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentLengthValue(T(c.text)), c.value) << c.text;
}

TEST(ContentLength, OutsideThirtyTwoBitsIsMalformed) {
  for (const char* text : {"2147483648", "-2147483649", "1e10", "99999999999999999999999"}) {
    Failure f = CaughtFailure([&] { ContentLengthValue(T(text)); });
    EXPECT_EQ(f.cause(), Failure::Cause::kMalformedRequest) << text;
  }
}

// A double-byte character whose two bytes arrive in separate reads is still
// one character.
TEST(ReadPostedBody, DecodesTheBodyAsOnePiece) {
  MemoryExchange exchange;
  exchange.variables = {{"REQUEST_METHOD", "POST"},
                        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                        {"CONTENT_LENGTH", "5"},
                        {"QUERY_STRING", "S1=q"}};
  exchange.input = {"S1=\x82", "\xA0"};
  RequestContext request(exchange);
  CaptureRequest(request);
  ReadPostedBody(request, 5);
  EXPECT_EQ(request.body, T("S1=あ"));
  EXPECT_EQ(FieldValue(request.fields, U"S1"), T("あ;q"));  // body fields before query fields
}

// Every variable comes from the request's exchange, never from the process.
TEST(CaptureRequest, ReadsTheExchangeNotTheEnvironment) {
  setenv("QUERY_STRING", "month=199807", 1);
  MemoryExchange exchange;
  exchange.variables = {{"SCRIPT_NAME", "/cgi-bin/\x83J"}, {"CONTENT_LENGTH", "12.5"}};
  RequestContext request(exchange);
  CaptureRequest(request);
  EXPECT_EQ(request.QUERY_STRING, U"");
  EXPECT_EQ(request.SCRIPT_NAME, T("/cgi-bin/カ"));
  EXPECT_EQ(request.content_length, 12);
  unsetenv("QUERY_STRING");
}

}  // namespace
