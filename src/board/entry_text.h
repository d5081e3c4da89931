// The plain text of an entry, which may hold HTML: what a reader sees of it,
// for the feeds. Read by an HTML5 parser (libgumbo), so markup, references
// and broken markup are taken as a browser takes them.
#pragma once

#include <string>
#include <string_view>

namespace calendar {

// The text of entry (UTF-8): markup removed, character references resolved,
// line breaks kept as "\n" (a line end of the text, "<br>", and the end of a
// block such as a paragraph), the contents of script and style dropped, and
// blank lines and blanks at its start and end removed. Throws std::bad_alloc
// when memory runs out.
std::string PlainTextOfEntry(std::string_view entry);

// The first line of plain text.
std::string_view FirstLine(std::string_view plain_text);

}  // namespace calendar
