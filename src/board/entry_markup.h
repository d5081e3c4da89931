// An entry's markup as the modern view shows it: written again from the
// HTML5 parser's reading of it (markup_parse.h), with only an allow-list of
// elements and attributes kept, so that no entry can run a script, load a
// frame, restyle the page or send the visitor elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace calendar {

// markup (UTF-8) with only these kept, all else dropped with the text it
// holds kept where that is text a reader sees (the contents of script,
// style, template, iframe, noscript, noembed, noframes and title are not):
// b, i, u, s, em, strong, small, big, br, p, span, div, ul, ol, li (within a
// list), table, thead, tbody, tfoot, tr, th, td (colspan and rowspan in
// digits), caption, font (color, size), a with an http, https, mailto or
// relative href (written with rel="nofollow ugc noopener"), and img with an
// http, https or relative src (and its alt). Text and attribute values are
// written escaped. Throws std::bad_alloc when memory runs out.
std::string AllowedMarkup(std::string_view markup);

// An entry, each line feed shown as a line break, as AllowedMarkup keeps it,
// in UTF-8. An entry without "&" or U+0000 whose only markup is "<br>" (in
// any case) is spared the parser.
std::string ModernEntryHtml(TextView entry);

}  // namespace calendar
