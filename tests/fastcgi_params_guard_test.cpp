/*
 * Tests CheckParams, which sorts a byte stream of FastCGI records into three verdicts: sound,
 * malformed or incomplete. Record builds single records, kBegin opens request 1, and Params wraps
 * name-value pairs into a parameter stream that ends with an empty record. The table pairs
 * hand-built streams with the verdict each must get. Malformed cases include pair lengths that
 * overflow, run past or are cut by the stream's end, records of other requests or types, another
 * version, padding, and management records. Incomplete cases are streams or records not yet whole.
 */
#include "gateway/fastcgi_params_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each header is eight bytes. The id and the content length each take two bytes, high byte first,
// and padding and reserved are zero. For example, content of 300 bytes gives length bytes 1 and
// 44.
std::string Record(uint8_t type, uint16_t id, const std::string& content) {
  std::string header = {1, static_cast<char>(type), static_cast<char>(id >> 8), static_cast<char>(id & 0xff),
                        static_cast<char>(content.size() >> 8), static_cast<char>(content.size() & 0xff), 0, 0};
  return header + content;
}

// A begin record (type 1) for request 1, with its eight-byte body given literally so that its
// embedded NUL bytes are kept.
const std::string kBegin = Record(1, 1, std::string("\0\1\0\0\0\0\0\0", 8));

// The empty record of type 4 that follows the pairs ends the parameter stream. Without it, a
// stream is reported as incomplete rather than sound.
std::string Params(const std::string& pairs) { return kBegin + Record(4, 1, pairs) + Record(4, 1, ""); }

TEST(CheckParams, RefusesPairsThatClaimMoreThanTheyCarry) {
  // Each case carries a name, which the expectation prints when it fails, so a failure points to
  // the stream that caused it.
  const struct {
    const char* name;
    std::string bytes;
    ParamsCheck expected;
  } cases[] = {
      {"plain pairs", Params(std::string("\x01\x01" "ab" "\x02\x00" "cd", 8)), ParamsCheck::kSound},
      {"no pairs", Params(""), ParamsCheck::kSound},
      {"four-byte lengths within the stream", Params(std::string("\x80\0\0\x01\x01" "ab", 7)), ParamsCheck::kSound},
      {"lengths whose sum overflows an int", Params(std::string("\xc1\xc1\xc1\xc1\xc1\xc1\xc1\xc1" "x", 9)),
       ParamsCheck::kMalformed},
      {"a name of 2 GiB", Params(std::string("\xff\xff\xff\xff\x01" "A", 6)), ParamsCheck::kMalformed},
      {"lengths past the end of the stream", Params("\x05\x05" "ab"), ParamsCheck::kMalformed},
      {"a length cut by the end of the stream", Params("\x01\x01" "ab" "\x80"), ParamsCheck::kMalformed},
      {"a stream not ended yet", kBegin + Record(4, 1, "\x01\x05" "ab"), ParamsCheck::kIncomplete},
      {"a record not whole yet", kBegin + Record(4, 1, "\x01\x01" "ab").substr(0, 10), ParamsCheck::kIncomplete},
      {"an overflowing claim in a record not whole yet",
       kBegin + Record(4, 1, std::string("\xe6\xe6\xe6\xe6\xe6\xe6\xe6\xe6", 8) + "xyz").substr(0, 18),
       ParamsCheck::kMalformed},
      {"an oversized claim before the stream ends", kBegin + Record(4, 1, std::string("\x84\0\0\0\x01", 5)),
       ParamsCheck::kMalformed},
      {"a record of another request among the parameters",
       kBegin + Record(4, 2, std::string("\xff\xff\xff\xff\x01", 5)) + Record(4, 1, ""), ParamsCheck::kMalformed},
      {"a record of another type among the parameters", kBegin + Record(5, 1, "x") + Record(4, 1, ""),
       ParamsCheck::kMalformed},
      {"a management record of another type, which libfcgi reads on from",
       kBegin + std::string("\x01\x04\0\0\x4f\x4e\xb4\0", 8) + Record(4, 1, std::string("\xff\xff\xff\xff\x01", 5)),
       ParamsCheck::kMalformed},
      {"a version other than 1", std::string(1, '\x02') + kBegin.substr(1) + Record(4, 1, ""), ParamsCheck::kMalformed},
      {"the body after the parameters", Params("") + Record(5, 1, "S1=x") + Record(5, 1, ""), ParamsCheck::kSound},
      {"a padded begin record, which libfcgi reads out of step",
       std::string("\x01\x01\0\x01\0\x08\x08\0\0\x01\0\0\0\0\0\0", 16) + std::string(8, '\0') +
           Record(4, 1, "") ,
       ParamsCheck::kMalformed},
      {"a padded end of the parameters",
       kBegin + std::string("\x01\x04\0\x01\0\0\x08\0", 8) + std::string(8, '\0'), ParamsCheck::kMalformed},
      {"a management record claiming 2 GiB", Record(9, 0, std::string("\xff\xff\xff\xff\x01" "A", 6)) + Params(""),
       ParamsCheck::kMalformed},
      {"a management record claiming 2 GiB after the parameters",
       Params("") + Record(9, 0, std::string("\xc1\xc1\xc1\xc1\xc1\xc1\xc1\xc1", 8)), ParamsCheck::kMalformed},
      {"a management record that asks for values", Record(9, 0, std::string("\x0e\x00" "FCGI_MAX_CONNS", 16)) + Params(""),
       ParamsCheck::kMalformed},
      {"pairs split across records", kBegin + Record(4, 1, "\x01") + Record(4, 1, "\x01" "ab") + Record(4, 1, ""),
       ParamsCheck::kSound},
  };
  // Every case is checked, even after an earlier one fails, because EXPECT_EQ reports the mismatch
  // without stopping the loop.
  for (const auto& c : cases) EXPECT_EQ(CheckParams(c.bytes), c.expected) << c.name;
}

}  // namespace
