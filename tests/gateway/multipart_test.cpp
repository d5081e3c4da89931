// The upload reader takes what browsers send and refuses the rest.
#include "gateway/multipart.h"

#include <gtest/gtest.h>

#include "base/failure.h"

using namespace calendar;

namespace {

constexpr TextView kType = U"multipart/form-data; boundary=\"b0undary\"";

TEST(Multipart, ReadsABrowsersUpload) {
  const std::string body =
      "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"c.mdb\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nbytes\r\n--b0und\r\nstill bytes\r\n"
      "--b0undary\r\ncontent-disposition: form-data; name=mode\r\n\r\nreplace\r\n--b0undary--\r\n";
  const std::vector<MultipartPart> parts = ParseMultipart(kType, body);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_TRUE(parts[0].has_filename);
  EXPECT_EQ(parts[0].filename, "c.mdb");
  EXPECT_EQ(parts[0].content, "bytes\r\n--b0und\r\nstill bytes");
  EXPECT_EQ(parts[1].name, "mode");
  EXPECT_FALSE(parts[1].has_filename);
  EXPECT_EQ(parts[1].content, "replace");
  EXPECT_EQ(FindPart(parts, "mode"), &parts[1]);
  EXPECT_EQ(FindPart(parts, "confirm"), nullptr);
}

TEST(Multipart, RefusesWhatItDoesNotUnderstand) {
  const std::string part = "--b0undary\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n";
  const struct {
    const char* why;
    std::u32string type;
    std::string body;
  } cases[] = {
      {"no boundary", U"multipart/form-data", part + "--b0undary--"},
      {"another type", U"multipart/mixed; boundary=b0undary", part + "--b0undary--"},
      {"no closing delimiter", Text(kType), part},
      {"no parts", Text(kType), "--b0undary--\r\n"},
      {"an unknown header", Text(kType),
       "--b0undary\r\nContent-Transfer-Encoding: base64\r\n\r\nx\r\n--b0undary--"},
      {"no disposition", Text(kType), "--b0undary\r\nContent-Type: text/plain\r\n\r\nx\r\n--b0undary--"},
      {"no name", Text(kType), "--b0undary\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b0undary--"},
      {"an unknown parameter", Text(kType),
       "--b0undary\r\nContent-Disposition: form-data; name=a; filename*=UTF-8''x\r\n\r\nx\r\n--b0undary--"},
      {"not form-data", Text(kType), "--b0undary\r\nContent-Disposition: attachment; name=a\r\n\r\nx\r\n--b0undary--"},
      {"text after a delimiter", Text(kType), part + "--b0undary  \r\n"},
      {"unended headers", Text(kType), "--b0undary\r\nContent-Disposition: form-data; name=a\r\n"},
  };
  for (const auto& c : cases) {
    try {
      ParseMultipart(c.type, c.body);
      ADD_FAILURE() << c.why << ": taken";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.cause(), Failure::Cause::kMalformedRequest) << c.why;
    }
  }
}

}  // namespace
