// A FastCGI client for the tests: starts a program the way a FastCGI process
// manager does (a listening Unix-domain socket as its standard input) and
// speaks the responder role to it over that socket, record by record.
// Everything is bounded in time: a read that waits longer than the timeout
// throws std::runtime_error, as does any failing system call.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Record types and flags of the FastCGI protocol, version 1.
namespace fcgi {
constexpr uint8_t kVersion = 1;
constexpr uint8_t kBeginRequest = 1;
constexpr uint8_t kAbortRequest = 2;
constexpr uint8_t kEndRequest = 3;
constexpr uint8_t kParams = 4;
constexpr uint8_t kStdin = 5;
constexpr uint8_t kStdout = 6;
constexpr uint8_t kStderr = 7;
constexpr uint8_t kGetValues = 9;
constexpr uint8_t kGetValuesResult = 10;
constexpr uint8_t kUnknownType = 11;
constexpr uint16_t kResponder = 1;
constexpr uint8_t kKeepConn = 1;
constexpr size_t kMaxContent = 65535;
}  // namespace fcgi

// One record as it travels: header fields and content (padding dropped).
struct FcgiRecord {
  uint8_t type = 0;
  uint16_t request_id = 0;
  std::string content;
};

// What a responder answered to one request. Shaped like CgiResult: output is
// every byte of its FCGI_STDOUT stream, exit_status the application status
// of FCGI_END_REQUEST (-1 when the request never ended).
struct FcgiResult {
  std::string output;
  std::string error_output;   // its FCGI_STDERR stream
  int exit_status = -1;
  int protocol_status = -1;   // 0 (request complete) when it ended normally
  bool ended = false;         // FCGI_END_REQUEST arrived
};

// How a request is cut into records; the defaults send each stream in as
// few records as the protocol allows.
struct FcgiRequestOptions {
  uint16_t request_id = 1;
  bool keep_connection = false;     // FCGI_KEEP_CONN in FCGI_BEGIN_REQUEST
  size_t params_chunk = fcgi::kMaxContent;  // content bytes per FCGI_PARAMS record
  size_t stdin_chunk = fcgi::kMaxContent;   // content bytes per FCGI_STDIN record
};

// The bytes of one record: header, content, padding to a multiple of 8.
// content must not exceed fcgi::kMaxContent.
std::string EncodeRecord(uint8_t type, uint16_t request_id, const std::string& content);

// One name-value pair: lengths below 128 in one byte, longer ones in four.
std::string EncodeNameValue(const std::string& name, const std::string& value);

// Every record of a responder request: FCGI_BEGIN_REQUEST, the params stream
// and the stdin stream, each stream ended by its empty record.
std::string EncodeRequest(const std::map<std::string, std::string>& params, const std::string& body,
                          const FcgiRequestOptions& options = {});

// One connection to a responder's socket. Owns the socket.
class FcgiConnection {
 public:
  FcgiConnection(const std::string& socket_path, std::chrono::milliseconds timeout);
  // Over TCP to host (an IPv4 or IPv6 address) and port.
  FcgiConnection(const std::string& host, int port, std::chrono::milliseconds timeout);
  ~FcgiConnection();
  FcgiConnection(const FcgiConnection&) = delete;
  FcgiConnection& operator=(const FcgiConnection&) = delete;

  // Sends bytes as they are; false when the peer has closed its end.
  bool SendRaw(const std::string& bytes);
  // Sends one request and collects its answer up to FCGI_END_REQUEST, or
  // to the end of the connection.
  FcgiResult Request(const std::map<std::string, std::string>& params, const std::string& body = "",
                     const FcgiRequestOptions& options = {});
  // Collects the streams of request_id up to its FCGI_END_REQUEST or the
  // end of the connection; records of other ids are dropped.
  FcgiResult ReadResponse(uint16_t request_id);
  // The next record, or nothing at the end of the connection.
  std::optional<FcgiRecord> ReadRecord();
  // Stops sending (the peer reads end of file) but keeps reading.
  void ShutdownWrite();
  // Closes the socket now, mid-request or not.
  void Close();

 private:
  bool ReadExactly(char* data, size_t size);
  int fd_ = -1;
  std::chrono::milliseconds timeout_;
};

// A responder process, started as a FastCGI process manager starts one: in
// a fresh temporary directory, a Unix-domain socket is bound and listened
// on, and the program runs with that socket as its standard input, exactly
// env as its environment and args after its name; with listen_host (an IPv4
// or IPv6 address), the socket listens over TCP there on a free port
// instead. It keeps running across
// requests until Stop or destruction (which kills it and removes the
// directory).
class FcgiProcess {
 public:
  FcgiProcess(const std::string& program, const std::map<std::string, std::string>& env,
              const std::vector<std::string>& args = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(10), const std::string& listen_host = "");
  ~FcgiProcess();
  FcgiProcess(const FcgiProcess&) = delete;
  FcgiProcess& operator=(const FcgiProcess&) = delete;

  const std::string& socket_path() const { return socket_path_; }
  pid_t pid() const { return pid_; }
  // False once the process has ended, on its own or stopped.
  bool running();

  FcgiConnection Connect() const {
    return port_ ? FcgiConnection(listen_host_, port_, timeout_) : FcgiConnection(socket_path_, timeout_);
  }
  // Over TCP to host, an address the listener answers on (127.0.0.1 for a
  // listener on "::", say).
  FcgiConnection ConnectTo(const std::string& host) const { return FcgiConnection(host, port_, timeout_); }
  // One request on a connection of its own.
  FcgiResult Request(const std::map<std::string, std::string>& params, const std::string& body = "",
                     const FcgiRequestOptions& options = {}) const;

  // Sends signal and waits for the process to end; returns its exit code,
  // or 128 plus the signal that ended it (the code it ended with, when it
  // already had). After the timeout it is killed and std::runtime_error
  // thrown.
  int Stop(int signal_number = 15);

 private:
  std::string directory_;
  std::string socket_path_;
  std::string listen_host_;
  int port_ = 0;  // over TCP
  pid_t pid_ = -1;
  int ended_status_ = -1;  // wait status, once reaped by running()
  std::chrono::milliseconds timeout_;
};
