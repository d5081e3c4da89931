// The check both request fuzzers make of one response.
#pragma once

#include <cstdlib>
#include <string>

#include "support/response_header.h"

// Aborts unless out is one well-formed response: a 200 page from exit status
// 0 with nothing in log, or the error page alone from exit status 1, with a
// status the request can earn (400, 403, 405 or 413) and one line in log
// naming that status. A 500 means the store failed on input it should take,
// which is a finding too.
inline void CheckResponse(const std::string& out, const std::string& log, int exit_status) {
  static const char* const kRefusals[] = {"400 Bad Request", "403 Forbidden", "405 Method Not Allowed",
                                          "413 Content Too Large"};
  static const std::string kPageTail = "</BODY></HTML>\r\n";
  auto starts_with = [](const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; };
  if (exit_status != 0 && exit_status != 1) std::abort();
  std::string status = "200 OK";
  for (const char* refusal : kRefusals) {
    if (exit_status == 1 && starts_with(out, ResponseHeader(refusal))) status = refusal;
  }
  if (!starts_with(out, ResponseHeader(status) + "<HTML><HEAD><TITLE>")) std::abort();
  if (out.size() < kPageTail.size() || out.compare(out.size() - kPageTail.size(), kPageTail.size(), kPageTail) != 0) {
    std::abort();
  }
  // The error page replaces whatever was written before it: one page head,
  // which nothing the page quotes (escaped) can imitate.
  if (exit_status == 1 && out.find("<HTML><HEAD><TITLE>") != out.rfind("<HTML><HEAD><TITLE>")) std::abort();
  // One log line for an error page, none for a page.
  if (exit_status == 0 ? !log.empty()
                       : log.find(": " + status + ": ") == std::string::npos || log.find('\n') != log.size() - 1) {
    std::abort();
  }
}
