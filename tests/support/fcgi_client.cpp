/*
 * Speaks the FastCGI wire protocol as a web server would, for testing a responder. EncodeRecord
 * frames content into 8-byte-header records; EncodeRequest chains a begin record with params and
 * stdin streams, each ending in an empty record. FcgiConnection sends that request from a thread
 * while it reads records back, stopping at the end-request record of its ID. Every wait is bounded
 * by a timeout. FcgiProcess binds a listening Unix or TCP socket and forks the program with that
 * socket as standard input. It then reports on the process, reaping it through running() or Stop;
 * the destructor kills it if it is still alive.
 */
#include "support/fcgi_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/cgi_runner.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  // errno is read here, so callers that close a descriptor first restore errno to report the
  // original failure.
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void PutLength(std::string& out, size_t length) {
  // FastCGI name-value lengths take one byte below 128; otherwise four big-endian bytes with the
  // top bit set. For example, 300 is written as 0x80 0x00 0x01 0x2C.
  if (length < 128) {
    out.push_back(static_cast<char>(length));
    return;
  }
  out.push_back(static_cast<char>(0x80 | ((length >> 24) & 0x7f)));
  out.push_back(static_cast<char>((length >> 16) & 0xff));
  out.push_back(static_cast<char>((length >> 8) & 0xff));
  out.push_back(static_cast<char>(length & 0xff));
}

// A stream's records: its bytes in pieces of at most chunk, then the empty record.
void AppendStream(std::string& out, uint8_t type, uint16_t id, const std::string& bytes, size_t chunk) {
  // Clamping turns a chunk of 0 into 1, which would otherwise never advance the loop. It also caps
  // the chunk at what one record can hold. For 10 bytes with chunk 4, the records carry 4, 4 and 2
  // bytes, then the empty end record. An empty stream gets only the end record.
  chunk = std::clamp<size_t>(chunk, 1, fcgi::kMaxContent);
  for (size_t at = 0; at < bytes.size(); at += chunk) out += EncodeRecord(type, id, bytes.substr(at, chunk));
  out += EncodeRecord(type, id, "");
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // >= leaves room for the terminating NUL copied below.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// host (IPv4 or IPv6) and port as a socket address; returns its size.
socklen_t TcpAddress(const std::string& host, int port, sockaddr_storage& address) {
  address = {};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  // Only numeric addresses are accepted; IPv4 is tried before IPv6, and host names are not
  // resolved.
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    return sizeof v4;
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof v6;
  }
  throw std::invalid_argument("not an address: " + host);
}

}  // namespace

std::string EncodeRecord(uint8_t type, uint16_t request_id, const std::string& content) {
  if (content.size() > fcgi::kMaxContent) throw std::invalid_argument("record content too long");
  // The padding brings the record to a multiple of 8 bytes: 13 content bytes get 3, giving 8 + 13
  // + 3 = 24 in all; 16 bytes get none.
  const size_t padding = (8 - content.size() % 8) % 8;
  std::string out;
  out.reserve(8 + content.size() + padding);
  out.push_back(static_cast<char>(fcgi::kVersion));
  out.push_back(static_cast<char>(type));
  // Request ID and content length are big-endian. The padding byte follows, then a reserved zero
  // byte.
  out.push_back(static_cast<char>(request_id >> 8));
  out.push_back(static_cast<char>(request_id & 0xff));
  out.push_back(static_cast<char>(content.size() >> 8));
  out.push_back(static_cast<char>(content.size() & 0xff));
  out.push_back(static_cast<char>(padding));
  out.push_back('\0');
  out += content;
  out.append(padding, '\0');
  return out;
}

std::string EncodeNameValue(const std::string& name, const std::string& value) {
  std::string out;
  PutLength(out, name.size());
  PutLength(out, value.size());
  return out + name + value;
}

std::string EncodeRequest(const std::map<std::string, std::string>& params, const std::string& body,
                          const FcgiRequestOptions& options) {
  // The begin body is eight bytes: the role as two big-endian bytes, a flags byte, and five
  // reserved zeros.
  std::string begin(8, '\0');
  begin[0] = static_cast<char>(fcgi::kResponder >> 8);
  begin[1] = static_cast<char>(fcgi::kResponder & 0xff);
  begin[2] = static_cast<char>(options.keep_connection ? fcgi::kKeepConn : 0);
  std::string pairs;
  // std::map iterates by name, so parameters are always sent in sorted order.
  for (const auto& [name, value] : params) pairs += EncodeNameValue(name, value);
  std::string out = EncodeRecord(fcgi::kBeginRequest, options.request_id, begin);
  AppendStream(out, fcgi::kParams, options.request_id, pairs, options.params_chunk);
  AppendStream(out, fcgi::kStdin, options.request_id, body, options.stdin_chunk);
  return out;
}

FcgiConnection::FcgiConnection(const std::string& socket_path, std::chrono::milliseconds timeout)
    : timeout_(timeout) {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Fail("socket");
  sockaddr_un address = SocketAddress(socket_path);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close may change errno, so the connect error is kept for Fail to report.
    int saved = errno;
    close(fd_);
    errno = saved;
    Fail("connect " + socket_path);
  }
}

FcgiConnection::FcgiConnection(const std::string& host, int port, std::chrono::milliseconds timeout)
    : timeout_(timeout) {
  sockaddr_storage address;
  const socklen_t size = TcpAddress(host, port, address);
  fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Fail("socket");
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    int saved = errno;
    close(fd_);
    errno = saved;
    Fail("connect " + host);
  }
}

FcgiConnection::~FcgiConnection() { Close(); }

void FcgiConnection::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void FcgiConnection::ShutdownWrite() {
  // This closes only the sending side: the peer reads end-of-file while its reply can still arrive
  // on this socket.
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

bool FcgiConnection::SendRaw(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{fd_, POLLOUT, 0};
    // The timeout applies to each wait for room to write, not to the whole send.
    int ready = poll(&p, 1, static_cast<int>(timeout_.count()));
    if (ready == 0) throw std::runtime_error("FastCGI peer does not read");
    if (ready < 0 && errno != EINTR) Fail("poll");
    // MSG_NOSIGNAL makes a closed peer return EPIPE here rather than raise SIGPIPE.
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // A peer that closed its end is not an error here; false leaves the decision to the caller.
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return false;
    if (n < 0 && errno != EINTR && errno != EAGAIN) Fail("send");
    if (n > 0) done += static_cast<size_t>(n);
  }
  return true;
}

bool FcgiConnection::ReadExactly(char* data, size_t size) {
  // Unlike SendRaw, one deadline covers the whole read, however many pieces it arrives in.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  size_t done = 0;
  while (done < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("FastCGI peer did not answer in time");
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) Fail("poll");
    if (ready <= 0) continue;
    ssize_t n = read(fd_, data + done, size - done);
    if (n == 0) {
      // End-of-file before any byte is a clean end between records. End-of-file part-way through a
      // record is an error.
      if (done == 0) return false;
      throw std::runtime_error("FastCGI connection ended inside a record");
    }
    if (n < 0 && errno == ECONNRESET) return false;
    if (n < 0 && errno != EINTR) Fail("read");
    if (n > 0) done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<FcgiRecord> FcgiConnection::ReadRecord() {
  unsigned char header[8];
  if (!ReadExactly(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (header[0] != fcgi::kVersion) throw std::runtime_error("FastCGI record of an unknown version");
  FcgiRecord record;
  record.type = header[1];
  record.request_id = static_cast<uint16_t>(header[2] << 8 | header[3]);
  const size_t length = static_cast<size_t>(header[4] << 8 | header[5]);
  // The padding is read together with the content so the next header starts aligned, and resize
  // drops it. A record with 13 bytes and 3 padding reads 16 and keeps 13.
  std::string content(length + header[6], '\0');
  if (!content.empty() && !ReadExactly(content.data(), content.size())) {
    throw std::runtime_error("FastCGI connection ended inside a record");
  }
  content.resize(length);
  record.content = std::move(content);
  return record;
}

FcgiResult FcgiConnection::ReadResponse(uint16_t request_id) {
  FcgiResult result;
  while (std::optional<FcgiRecord> record = ReadRecord()) {
    // Records for other request IDs are skipped, such as management records on ID 0.
    if (record->request_id != request_id) continue;
    if (record->type == fcgi::kStdout) result.output += record->content;
    if (record->type == fcgi::kStderr) result.error_output += record->content;
    // The end record carries a four-byte big-endian application status, then the protocol status.
    // A record shorter than that is ignored and reading goes on. If the connection closes first,
    // ended stays false.
    if (record->type == fcgi::kEndRequest && record->content.size() >= 5) {
      const auto* c = reinterpret_cast<const unsigned char*>(record->content.data());
      result.exit_status = static_cast<int>(static_cast<uint32_t>(c[0]) << 24 | c[1] << 16 | c[2] << 8 | c[3]);
      result.protocol_status = c[4];
      result.ended = true;
      break;
    }
  }
  return result;
}

FcgiResult FcgiConnection::Request(const std::map<std::string, std::string>& params, const std::string& body,
                                   const FcgiRequestOptions& options) {
  // A responder may answer before it has read everything: send from a
  // thread so that neither side waits for the other. A failed send matters
  // only when no answer came.
  std::exception_ptr send_error;
  std::thread sender([&] {
    try {
      SendRaw(EncodeRequest(params, body, options));
    } catch (...) {
      send_error = std::current_exception();
    }
  });
  FcgiResult result;
  try {
    result = ReadResponse(options.request_id);
  } catch (...) {
    // The sender captures locals by reference and a joinable std::thread must not be destroyed, so
    // it is joined on both paths.
    sender.join();
    throw;
  }
  sender.join();
  // A send error matters only if no answer came: a responder may reply and close before reading
  // the whole body.
  if (send_error && !result.ended) std::rethrow_exception(send_error);
  return result;
}

FcgiProcess::FcgiProcess(const std::string& program, const std::map<std::string, std::string>& env,
                         const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                         const std::string& listen_host)
    : listen_host_(listen_host), timeout_(timeout) {
  std::string pattern = (fs::temp_directory_path() / "calendar-fcgi-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  directory_ = pattern;
  socket_path_ = directory_ + "/socket";

  sockaddr_storage address;
  socklen_t size;
  if (listen_host.empty()) {
    const sockaddr_un local = SocketAddress(socket_path_);
    std::memcpy(&address, &local, sizeof local);
    size = sizeof local;
  } else {
    // Port 0 lets the kernel pick a free port, which getsockname reads back into address below.
    size = TcpAddress(listen_host, 0, address);
  }
  int listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Fail("socket");
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    int saved = errno;
    close(listener);
    errno = saved;
    Fail("listen on " + (listen_host.empty() ? socket_path_ : listen_host));
  }
  if (!listen_host.empty()) {
    port_ = ntohs(address.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                               : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  }

  // Environment and arguments are built before fork, so the child calls nothing but dup2, signal,
  // execve and _exit.
  EnvironmentBlock envp(env);
  std::vector<std::string> argument_strings{program};
  argument_strings.insert(argument_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argument_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // Standard input is the listening socket; output and errors stay the
    // test's, as a process manager leaves them to its log.
    if (dup2(listener, 0) < 0) _exit(126);
    // The test process may be ignoring SIGPIPE, and exec would keep that; this restores the
    // default.
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.pointers.data());
    _exit(127);
  }
  // Only the child accepts on the socket, so the parent's copy is closed.
  close(listener);
}

FcgiProcess::~FcgiProcess() {
  if (pid_ > 0) {
    // A process still unreaped is killed and reaped, so no child outlives its object. Removing the
    // directory also removes the socket.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

bool FcgiProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  // The status is kept so a later Stop can still report how the process ended.
  ended_status_ = status;
  pid_ = -1;
  return false;
}

FcgiResult FcgiProcess::Request(const std::map<std::string, std::string>& params, const std::string& body,
                                const FcgiRequestOptions& options) const {
  FcgiConnection connection = Connect();
  return connection.Request(params, body, options);
}

int FcgiProcess::Stop(int signal_number) {
  if (pid_ <= 0) {
    // When the process was already reaped by running(), its stored status is returned. A negative
    // ended_status_ means no status is held, so there is nothing to report.
    if (ended_status_ < 0) throw std::logic_error("process already stopped");
    return ExitCode(ended_status_);
  }
  kill(pid_, signal_number);
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  int status = 0;
  pid_t done;
  // The loop polls every 5 ms until the process exits or the timeout passes.
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On timeout the process is killed and reaped before the throw, so no child is left behind.
  if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("FastCGI process did not end after signal " + std::to_string(signal_number));
  }
  pid_ = -1;
  // The status uses the same shell-style code: a process killed by an unhandled SIGTERM (15) gives
  // 143.
  return ExitCode(status);
}
