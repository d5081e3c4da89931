// The FastCGI record format, version 1: the fields of a record's header, the
// encoding of the records a responder sends, and the name-value pairs of
// FCGI_PARAMS and FCGI_GET_VALUES. Pure functions on bytes; nothing here
// trusts a length it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace calendar {

namespace fastcgi {

constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxContent = 65535;
constexpr size_t kMaxPadding = 255;

enum Type : uint8_t {
  kBeginRequest = 1,
  kAbortRequest = 2,
  kEndRequest = 3,
  kParams = 4,
  kStdin = 5,
  kStdout = 6,
  kStderr = 7,
  kData = 8,
  kGetValues = 9,
  kGetValuesResult = 10,
  kUnknownType = 11,
};

constexpr uint16_t kResponder = 1;
constexpr uint8_t kKeepConn = 1;

enum ProtocolStatus : uint8_t { kRequestComplete = 0, kCantMpxConn = 1, kUnknownRole = 3 };

struct Header {
  uint8_t version;
  uint8_t type;
  uint16_t request_id;
  uint16_t content_length;
  uint8_t padding_length;
};

// Decodes the header at the start of bytes, which holds at least kHeaderSize.
Header DecodeHeader(const char* bytes);

// Appends to out the records of one stream of request_id carrying content,
// cut at kMaxContent; nothing when content is empty (the stream's end is an
// empty record of its own: AppendRecord).
void AppendStream(std::string& out, uint8_t type, uint16_t request_id, std::string_view content);

// Appends to out one record; content holds at most kMaxContent bytes.
void AppendRecord(std::string& out, uint8_t type, uint16_t request_id, std::string_view content);

// Appends FCGI_END_REQUEST for request_id.
void AppendEndRequest(std::string& out, uint16_t request_id, uint32_t app_status, ProtocolStatus status);

// Appends one name-value pair, each length in one byte or four.
void AppendPair(std::string& out, std::string_view name, std::string_view value);

// Calls take(name, value) for each name-value pair in stream, in order.
// Returns false, having stopped, when a pair claims more bytes than stream
// holds or when take returns false.
template <typename Take>
bool ForEachPair(std::string_view stream, Take&& take);

}  // namespace fastcgi

namespace fastcgi::detail {
// Reads one pair length at stream[i]; false when it does not fit.
bool ReadPairLength(std::string_view stream, size_t& i, size_t& length);
}  // namespace fastcgi::detail

template <typename Take>
bool fastcgi::ForEachPair(std::string_view stream, Take&& take) {
  size_t i = 0;
  while (i < stream.size()) {
    size_t name = 0, value = 0;
    if (!detail::ReadPairLength(stream, i, name) || !detail::ReadPairLength(stream, i, value)) return false;
    // Each length is below 2^31 and checked alone, so neither sum overflows.
    if (name > stream.size() - i || value > stream.size() - i - name) return false;
    if (!take(stream.substr(i, name), stream.substr(i + name, value))) return false;
    i += name + value;
  }
  return true;
}

}  // namespace calendar
