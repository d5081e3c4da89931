/*
 * Builds the text an editor's text area holds for a stored day entry.
 */
#include "board/editor_text.h"

#include "gateway/response.h"

namespace calendar {

Text EditorAreaText(TextView entry) {
  Text text = EscapeForEditor(entry);
  if (!text.empty() && (text[0] == U'\r' || text[0] == U'\n')) text.insert(0, U"\r\n");
  return text;
}

}  // namespace calendar
