// The header lines every response of the board begins with, as bytes, for
// the tests and the request fuzzer to check responses against.
#pragma once

#include <string>

// "Status: " + status, the content type, the content security policy and the
// empty line that ends the header.
inline std::string ResponseHeader(const std::string& status) {
  return "Status: " + status +
         "\r\nContent-type: text/html; charset=Shift_JIS\r\n"
         "Content-Security-Policy: script-src 'none'; object-src 'none'; base-uri 'none'; form-action 'self'\r\n"
         "\r\n";
}
