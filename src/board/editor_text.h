// What a day editor's text area holds for a stored entry.
#pragma once

#include "base/text.h"

namespace calendar {

// entry escaped for the text area (EscapeForEditor), with one more line
// break in front of an entry that begins with one, since a browser drops a
// line break right after the text area's start tag.
Text EditorAreaText(TextView entry);

}  // namespace calendar
