// Reads arbitrary bytes as an upload's multipart/form-data body: the first
// line is the boundary, the rest the body. Any input must give parts that
// lie within the body, or a malformed-request Failure; anything else
// (another exception, a sanitizer report) is a finding.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/failure.h"
#include "gateway/multipart.h"

using namespace calendar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  const std::string_view boundary = input.substr(0, line_end);
  const std::string_view body = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  try {
    const std::vector<MultipartPart> parts =
        ParseMultipart(U"multipart/form-data; boundary=" + FromUtf8(boundary), body);
    if (parts.empty() || parts.size() > kMaxMultipartParts) std::abort();
    for (const MultipartPart& part : parts) {
      if (part.content.data() < body.data() || part.content.data() + part.content.size() > body.data() + body.size()) {
        std::abort();
      }
    }
  } catch (const Failure& failure) {
    if (failure.cause() != Failure::Cause::kMalformedRequest) std::abort();
  }
  return 0;
}
