// A guard in front of libfcgi's reading of a request's records. libfcgi
// sizes the buffer of a name-value pair (in a request's parameters or an
// FCGI_GET_VALUES record) from lengths the peer sends, in int arithmetic,
// and writes to it unchecked: two lengths near 2^31 overflow it and crash
// the process; and it reads records other than a web server's plain
// sequence out of step, taking other bytes for parameters. The guard looks
// at what has arrived (without consuming it) and lets libfcgi read only that
// plain sequence with pairs that fit. It sees what has arrived with the
// parameters: a record sent later, in the middle of a request's body,
// reaches libfcgi unchecked.
#pragma once

#include <cstddef>
#include <string_view>

// The most a name and its value may claim together; larger never fits in
// what the guard looks at.
constexpr size_t kMaxParamBytes = 256 * 1024;

enum class ParamsCheck { kSound, kMalformed, kIncomplete };

// Checks the records in bytes, the start of a connection's input. kSound
// when they are an FCGI_BEGIN_REQUEST (8 bytes, unpadded) and the
// FCGI_PARAMS records of that request up to an unpadded empty one, whose
// pairs each claim no more than kMaxParamBytes nor more than the stream
// holds, and no management record (request id 0) follows in bytes.
// kIncomplete when that may still come true as more arrives; else
// kMalformed.
ParamsCheck CheckParams(std::string_view bytes);

// Waits (up to a few seconds) until fd, a connection, has received the
// parameters of its next request, or its peer stopped sending, and checks
// them as CheckParams does. False when libfcgi must not read them: they are
// malformed, or did not arrive whole within the time or the look-ahead
// window.
bool ParamsAreSafeToRead(int fd);
