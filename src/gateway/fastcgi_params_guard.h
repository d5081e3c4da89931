// A guard in front of libfcgi's reading of a request's parameters. libfcgi
// sizes the buffer of a name-value pair from lengths the peer sends, in int
// arithmetic, and writes to it unchecked: two lengths near 2^31 overflow it
// and crash the process. The guard looks at what has arrived (without
// consuming it) and refuses a request whose pairs claim more than it can
// carry, before libfcgi reads a byte.
#pragma once

#include <cstddef>
#include <string_view>

// The most a name and its value may claim together; larger never fits in
// what the guard looks at.
constexpr size_t kMaxParamBytes = 256 * 1024;

enum class ParamsCheck { kSound, kMalformed, kIncomplete };

// Checks the records in bytes, the start of a connection's input: the
// FCGI_PARAMS stream of the first FCGI_BEGIN_REQUEST, up to its empty
// record. kMalformed when a pair claims more than kMaxParamBytes, or more
// than the finished stream holds; kIncomplete when the stream has not ended
// in bytes (and nothing seen so far is malformed).
ParamsCheck CheckParams(std::string_view bytes);

// Waits (up to a few seconds) until fd, a connection, has received the
// parameters of its next request, or its peer stopped sending, and checks
// them as CheckParams does. False when libfcgi must not read them: they are
// malformed, or did not arrive whole within the time or the look-ahead
// window.
bool ParamsAreSafeToRead(int fd);
