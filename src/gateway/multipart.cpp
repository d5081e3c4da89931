/*
 * Splits a multipart/form-data body into its named parts and refuses, by throwing through Refuse,
 * any body it cannot read in full. BoundaryOf takes the boundary from the content type, and
 * ParseMultipart builds the delimiter "CR LF -- boundary" from it. ParseMultipart then walks the
 * body from one delimiter to the next, handing each part's header block to ReadHeaders, which
 * passes the Content-Disposition on to ReadDisposition. Each part's content is a view into body,
 * so body must outlive the parts. A refusal throws away every part read so far.
 */
#include "gateway/multipart.h"

#include <algorithm>
#include <functional>

#include "base/failure.h"

namespace calendar {

namespace {

constexpr size_t kMaxBoundary = 70;       // the longest boundary allowed
constexpr size_t kMaxHeaderBytes = 8192;  // a part's header block, at most

[[noreturn]] void Refuse(const std::string& why) {
  ThrowMalformedRequest("The upload is not a form this board reads: " + why, kFailureBadArgument);
}

// Folds ASCII letters only, so SameName ignores case for ASCII and compares every other byte
// exactly, whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsBoundaryCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("'()+_,-./:=?").find(c) != std::string_view::npos;
}

// The boundary parameter of a multipart/form-data content type.
std::string BoundaryOf(TextView content_type) {
  const std::string type = ToUtf8(content_type);
  const size_t semicolon = type.find(';');
  if (semicolon == std::string::npos ||
      !SameName(TrimBlanks(std::string_view(type).substr(0, semicolon)), "multipart/form-data")) {
    Refuse("not multipart/form-data with a boundary");
  }
  std::string_view rest = std::string_view(type).substr(semicolon + 1);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view parameter = TrimBlanks(rest.substr(0, end));
    // When no ';' is left, all of rest is used up, which ends the loop after this parameter.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const size_t equals = parameter.find('=');
    // Other parameters are skipped; the first boundary parameter found decides the result.
    if (equals == std::string_view::npos || !SameName(TrimBlanks(parameter.substr(0, equals)), "boundary")) continue;
    std::string_view value = TrimBlanks(parameter.substr(equals + 1));
    // Quotes are stripped only when the value has one at each end; a lone '"' stays and then fails
    // the character check.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty() || value.size() > kMaxBoundary || !std::all_of(value.begin(), value.end(), IsBoundaryCharacter)) {
      Refuse("a bad boundary");
    }
    return std::string(value);
  }
  // Reached when no parameter named boundary follows the semicolon, including when nothing at all
  // follows it.
  Refuse("no boundary");
}

// Reads the parameters of a form-data Content-Disposition into part.
void ReadDisposition(std::string_view value, MultipartPart& part) {
  const size_t semicolon = value.find(';');
  if (!SameName(TrimBlanks(value.substr(0, semicolon)), "form-data")) Refuse("a part that is not form-data");
  bool named = false;
  // With no semicolon there are no parameters, so a bare "form-data" is refused below for having
  // no name.
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
  while (!TrimBlanks(rest).empty()) {
    rest = TrimBlanks(rest);
    const size_t equals = rest.find('=');
    if (equals == std::string_view::npos) Refuse("a disposition parameter without a value");
    const std::string_view key = TrimBlanks(rest.substr(0, equals));
    rest.remove_prefix(equals + 1);
    rest = TrimBlanks(rest);
    std::string_view parameter;
    if (!rest.empty() && rest.front() == '"') {
      // A quoted value ends at the next quote, and backslashes are not treated as escapes.
      const size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) Refuse("an unclosed quoted parameter");
      parameter = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
    } else {
      const size_t end = rest.find(';');
      parameter = TrimBlanks(rest.substr(0, end));
      // The ';' is left in rest so that the check below can consume it.
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    rest = TrimBlanks(rest);
    if (!rest.empty()) {
      if (rest.front() != ';') Refuse("text after a disposition parameter");
      rest.remove_prefix(1);
    }
    // A second name or filename is refused rather than overwriting the first.
    if (SameName(key, "name") && !named) {
      part.name = std::string(parameter);
      named = true;
    } else if (SameName(key, "filename") && !part.has_filename) {
      part.filename = std::string(parameter);
      part.has_filename = true;
    } else {
      Refuse("a disposition parameter it does not know or given twice");
    }
  }
  if (!named) Refuse("a part without a name");
}

// Reads a part's header block (its lines without their CR LF) into part.
void ReadHeaders(std::string_view block, MultipartPart& part) {
  bool disposed = false, typed = false;
  while (!block.empty()) {
    const size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    // The last line has no CR LF, because the block ends where the empty line begins.
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) Refuse("a header line without a colon");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (SameName(name, "Content-Disposition") && !disposed) {
      ReadDisposition(value, part);
      disposed = true;
    } else if (SameName(name, "Content-Type") && !typed) {
      // The part's Content-Type is accepted once but its value is not kept.
      typed = true;
    } else {
      Refuse("a part header it does not know or given twice");
    }
  }
  if (!disposed) Refuse("a part without Content-Disposition");
}

}  // namespace

std::vector<MultipartPart> ParseMultipart(TextView content_type, std::string_view body) {
  // For example, boundary "xyz" gives the 7-byte delimiter "\r\n--xyz".
  const std::string delimiter = "\r\n--" + BoundaryOf(content_type);
  const std::boyer_moore_horspool_searcher find_delimiter(delimiter.begin(), delimiter.end());
  // The first delimiter may open the body, without the CR LF before it.
  size_t at;
  // A body that begins with "--xyz" sets at to 5, just past the boundary.
  if (body.starts_with(std::string_view(delimiter).substr(2))) {
    at = delimiter.size() - 2;
  } else {
    const auto found = std::search(body.begin(), body.end(), find_delimiter);
    if (found == body.end()) Refuse("no delimiter");
    // Otherwise any preamble before the first delimiter is skipped.
    at = static_cast<size_t>(found - body.begin()) + delimiter.size();
  }
  std::vector<MultipartPart> parts;
  for (;;) {
    // After a delimiter: "--" closes the body, CR LF opens a part.
    const std::string_view after = body.substr(at);
    if (after.starts_with("--")) {
      if (parts.empty()) Refuse("no parts");
      return parts;
    }
    // This also catches an empty remainder, meaning the body stops right after a delimiter.
    if (!after.starts_with("\r\n")) Refuse("text after a delimiter");
    at += 2;
    // The count is checked before each new part is read, so 64 parts pass and a 65th is refused.
    if (parts.size() == kMaxMultipartParts) Refuse("too many parts");
    const size_t headers_end = body.find("\r\n\r\n", at);
    // An empty header block ends at once, with the empty line.
    const bool no_headers = body.substr(at).starts_with("\r\n");
    if (no_headers) Refuse("a part without Content-Disposition");
    if (headers_end == std::string_view::npos || headers_end - at > kMaxHeaderBytes) Refuse("unended part headers");
    MultipartPart part;
    ReadHeaders(body.substr(at, headers_end - at), part);
    // The content runs to just before the CR LF of the next delimiter, because that CR LF belongs
    // to the delimiter.
    const size_t content_start = headers_end + 4;
    const auto found =
        std::search(body.begin() + static_cast<std::ptrdiff_t>(content_start), body.end(), find_delimiter);
    if (found == body.end()) Refuse("a part without its closing delimiter");
    const size_t content_end = static_cast<size_t>(found - body.begin());
    part.content = body.substr(content_start, content_end - content_start);
    parts.push_back(std::move(part));
    // Anything after the closing "--" is never read.
    at = content_end + delimiter.size();
  }
}

// Names are compared byte for byte, including case. The pointer stays valid only while parts is
// unchanged.
const MultipartPart* FindPart(const std::vector<MultipartPart>& parts, std::string_view name) {
  for (const MultipartPart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

}  // namespace calendar
