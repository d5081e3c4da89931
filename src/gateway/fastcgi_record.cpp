/*
 * Encodes the records a FastCGI responder sends, and decodes record headers and pair lengths.
 * Every record gets an 8-byte header: version, type, big-endian request id and content length, and
 * padding length 0 with no padding bytes. AppendStream cuts long content into records of at most
 * kMaxContent bytes. AppendEndRequest packs the application status big-endian, followed by the
 * protocol status. A pair length takes one byte when below 0x80, else four bytes with the top bit
 * set.
 */
#include "gateway/fastcgi_record.h"

#include <algorithm>

namespace calendar {

namespace fastcgi {

namespace {

uint8_t Byte(const char* bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

void AppendHeader(std::string& out, uint8_t type, uint16_t request_id, size_t length) {
  // The length field holds only 16 bits, which is why AppendRecord takes at most kMaxContent bytes
  // and AppendStream cuts at that size.
  const char header[kHeaderSize] = {static_cast<char>(kVersion),         static_cast<char>(type),
                                    static_cast<char>(request_id >> 8),  static_cast<char>(request_id & 0xff),
                                    static_cast<char>(length >> 8),      static_cast<char>(length & 0xff),
                                    0,                                   0};
  out.append(header, kHeaderSize);
}

void AppendLength(std::string& out, size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
    return;
  }
  // The long form carries 31 bits, the top bit marking it: 300 becomes 80 00 01 2C.
  const char bytes[4] = {static_cast<char>((length >> 24 & 0x7f) | 0x80), static_cast<char>(length >> 16 & 0xff),
                         static_cast<char>(length >> 8 & 0xff), static_cast<char>(length & 0xff)};
  out.append(bytes, 4);
}

}  // namespace

Header DecodeHeader(const char* bytes) {
  return {Byte(bytes, 0), Byte(bytes, 1), static_cast<uint16_t>(Byte(bytes, 2) << 8 | Byte(bytes, 3)),
          static_cast<uint16_t>(Byte(bytes, 4) << 8 | Byte(bytes, 5)), Byte(bytes, 6)};
}

void AppendRecord(std::string& out, uint8_t type, uint16_t request_id, std::string_view content) {
  AppendHeader(out, type, request_id, content.size());
  out.append(content);
}

void AppendStream(std::string& out, uint8_t type, uint16_t request_id, std::string_view content) {
  while (!content.empty()) {
    // For example, 150000 bytes go out as records of 65535, 65535 and 18930 bytes.
    const size_t n = std::min(content.size(), kMaxContent);
    AppendRecord(out, type, request_id, content.substr(0, n));
    content.remove_prefix(n);
  }
}

void AppendEndRequest(std::string& out, uint16_t request_id, uint32_t app_status, ProtocolStatus status) {
  const char body[8] = {static_cast<char>(app_status >> 24), static_cast<char>(app_status >> 16 & 0xff),
                        static_cast<char>(app_status >> 8 & 0xff), static_cast<char>(app_status & 0xff),
                        static_cast<char>(status), 0, 0, 0};
  AppendRecord(out, kEndRequest, request_id, std::string_view(body, 8));
}

void AppendPair(std::string& out, std::string_view name, std::string_view value) {
  AppendLength(out, name.size());
  AppendLength(out, value.size());
  out.append(name);
  out.append(value);
}

}  // namespace fastcgi

bool fastcgi::detail::ReadPairLength(std::string_view stream, size_t& i, size_t& length) {
  if (i >= stream.size()) return false;
  const char* p = stream.data() + i;
  if (Byte(p, 0) < 0x80) {
    length = Byte(p, 0);
    ++i;
    return true;
  }
  if (stream.size() - i < 4) return false;
  // Masking the top bit keeps every length below 2^31, the bound ForEachPair relies on when it
  // checks each length alone.
  length = (size_t{Byte(p, 0)} & 0x7f) << 24 | size_t{Byte(p, 1)} << 16 | size_t{Byte(p, 2)} << 8 | Byte(p, 3);
  i += 4;
  return true;
}

}  // namespace calendar
