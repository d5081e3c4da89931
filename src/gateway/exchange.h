// What a driver hands the request path for one request: where its variables,
// its input and its output are, and where its log line goes. The CGI driver
// serves them from the process's environment and standard handles, the
// FastCGI driver from the records of the request it read. An exchange lives
// exactly as long as its request.
#pragma once

#include <cstddef>
#include <string_view>

namespace calendar {

class Exchange {
 public:
  virtual ~Exchange() = default;

  // The bytes of the request variable name (a CGI variable), or nullptr when
  // it is unset. Valid until the request ends.
  virtual const char* Variable(const char* name) = 0;

  // Reads up to max bytes of the request's input. Returns the count read; 0
  // at the end of the input or when it cannot be read.
  virtual size_t Read(char* buffer, size_t max) = 0;

  // Sends bytes of the response, or collects them to send later (FastCGI:
  // when the request ends, or once they pass what it holds). A response
  // that cannot be sent is not reported: it has nowhere to go.
  virtual void Write(std::string_view bytes) = 0;

  // Drops what was written so far, where it can be taken back, so that the
  // error page replaces it. FastCGI: where some of it was sent already, the
  // response ends there instead.
  virtual void Restart() = 0;

  // Ends the response at what was written since Restart, so that nothing of
  // a longer response dropped by Restart is left behind it.
  virtual void CutHere() = 0;

  // Writes line (ending in a line feed) to the web server's error log.
  virtual void Log(std::string_view line) = 0;
};

class RequestContext;

// The exchange request was made with: for the gateway's own parts only.
Exchange& ExchangeOf(const RequestContext& request);

}  // namespace calendar
