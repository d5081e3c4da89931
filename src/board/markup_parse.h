// Markup read by the HTML5 parser (libgumbo) as a browser reads it, for the
// board's readings of an entry (its plain text, its markup in the modern
// view).
#pragma once

#include <gumbo.h>

#include <functional>
#include <string_view>

namespace calendar {

// Parses markup as a document and hands each tree to read, in order. The
// parser's time grows with the square of the depth of open elements, and an
// entry may open thousands: markup of more tags is read in pieces of at most
// 1,000 tags, each cut before a "<", so that a reference or a tag stays
// whole; each piece is a tree of its own. Throws std::bad_alloc when memory
// runs out, and what read throws.
void ParseMarkupInPieces(std::string_view markup, const std::function<void(const GumboNode& root)>& read);

}  // namespace calendar
