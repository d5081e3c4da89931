// Text values of an Access (Jet) file, from the bytes it stores.
//   Jet4 stores UTF-16LE, or, after the marker FF FE, the compressed form in
//   which a 00 byte switches between one byte a unit (high byte 0) and two.
//   Jet3 stores bytes of a Windows code page.
#pragma once

#include <string_view>

#include "base/text.h"

namespace calendar {

// Text of a stored Jet4 value. Surrogate pairs join into one character; a lone
// surrogate or an odd last byte decodes to U+FFFD.
Text DecodeJet4Text(std::string_view stored);

// Text of stored Jet3 bytes in Windows code page code_page. 932 uses the
// board's own CP932 tables (glibc's name for it is plain Shift-JIS); any other
// page uses iconv's "CP<n>". A byte sequence the page does not map decodes to
// U+FFFD per byte. Throws a Failure (kFailureBadInput) when iconv does not
// know the page.
Text DecodeJet3Text(std::string_view stored, int code_page);

}  // namespace calendar
