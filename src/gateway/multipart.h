// multipart/form-data bodies (a browser's file upload), read strictly: what
// the reader does not understand is refused, never guessed at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace calendar {

struct MultipartPart {
  std::string name;           // the field's name, as sent (UTF-8)
  bool has_filename = false;  // a file field
  std::string filename;       // as sent; may be empty
  std::string_view content;   // the part's bytes, within the body
};

// The most parts a body may hold.
constexpr size_t kMaxMultipartParts = 64;

// The parts of body, a multipart/form-data body whose boundary content_type
// names ("multipart/form-data; boundary=..."), in order; their content
// points into body. Each part has a Content-Disposition of form-data with a
// name (and perhaps a filename), and perhaps a Content-Type; nothing else.
// Throws a malformed-request Failure for anything else: no or a bad
// boundary, a header it does not know, a line not ended by CR LF, a part
// without its delimiter, a body not ended by the closing delimiter, or more
// than kMaxMultipartParts parts.
std::vector<MultipartPart> ParseMultipart(TextView content_type, std::string_view body);

// The content of the first part named name, or nullptr when there is none.
const MultipartPart* FindPart(const std::vector<MultipartPart>& parts, std::string_view name);

}  // namespace calendar
