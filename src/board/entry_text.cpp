#include "board/entry_text.h"

#include <vector>

#include "board/markup_parse.h"

namespace calendar {

namespace {

bool EndsALine(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_LI: case GUMBO_TAG_TR: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_PRE: case GUMBO_TAG_TABLE: case GUMBO_TAG_UL: case GUMBO_TAG_OL:
    case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_HR: case GUMBO_TAG_CENTER:
    case GUMBO_TAG_ADDRESS:
      return true;
    default:
      return false;
  }
}

bool IsHidden(GumboTag tag) {
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE || tag == GUMBO_TAG_HEAD;
}

void LineBreak(std::string& text) {
  if (!text.empty() && text.back() != '\n') text += '\n';
}

// Blank lines and blanks at either end go; those within stay.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\n");
  return text.substr(first, last - first + 1);
}

// The parser's reading of text without markup or references: its line ends
// (CR LF, CR) become line feeds, as an HTML5 parser's input stream makes them.
std::string PlainTextWithoutMarkup(std::string_view entry) {
  std::string text;
  text.reserve(entry.size());
  for (size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] != '\r') {
      text += entry[i];
    } else {
      text += '\n';
      if (i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
    }
  }
  return Trimmed(text);
}

// Appends what a reader sees of the tree under root to text.
void AppendParsedText(const GumboNode& root, std::string& text) {
  // Depth first, without recursion: an entry may nest thousands of elements.
  // A null node marks the end of a block, where a line ends.
  std::vector<const GumboNode*> pending{&root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (!node) {
      LineBreak(text);
      continue;
    }
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        text += node->v.text.text;
        break;
      case GUMBO_NODE_DOCUMENT:
      case GUMBO_NODE_ELEMENT: {
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        if (node->type == GUMBO_NODE_ELEMENT) {
          const GumboTag tag = node->v.element.tag;
          if (IsHidden(tag)) break;
          if (tag == GUMBO_TAG_BR) text += '\n';
          if (EndsALine(tag)) {
            LineBreak(text);
            pending.push_back(nullptr);
          }
        }
        for (unsigned i = children.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(children.data[i]));
        break;
      }
      default:  // comments and templates
        break;
    }
  }
}

}  // namespace

std::string PlainTextOfEntry(std::string_view entry) {
  // Most entries hold no markup: they are spared the parser's tree.
  if (entry.find_first_of(std::string_view("<&\0", 3)) == std::string_view::npos) return PlainTextWithoutMarkup(entry);
  std::string text;
  ParseMarkupInPieces(entry, [&text](const GumboNode& root) { AppendParsedText(root, text); });
  return Trimmed(text);
}

std::string_view FirstLine(std::string_view plain_text) { return plain_text.substr(0, plain_text.find('\n')); }

}  // namespace calendar
