#include "board/entry_text.h"

#include <gumbo.h>

#include <memory>
#include <new>
#include <vector>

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

void Destroy(GumboOutput* output) { gumbo_destroy_output(&kGumboDefaultOptions, output); }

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

// Appends what a reader sees of markup to text.
void AppendParsedText(std::string_view markup, std::string& text) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parser's complaints are not read
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&options, markup.data(), markup.size()), Destroy);
  if (!output) throw std::bad_alloc();

  // Depth first, without recursion: an entry may nest thousands of elements.
  // A null node marks the end of a block, where a line ends.
  std::vector<const GumboNode*> pending{output->root};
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
  // The parser's time grows with the square of the depth of open elements,
  // and an entry may open thousands: it reads pieces of at most this many
  // tags, each cut before a "<", so that a reference or a tag stays whole.
  constexpr size_t kTagsPerPiece = 1000;
  std::string text;
  while (!entry.empty()) {
    size_t cut = 0;
    for (size_t tags = 0; cut != std::string_view::npos && tags <= kTagsPerPiece; ++tags)
      cut = entry.find('<', cut + (tags > 0));
    if (cut == std::string_view::npos) cut = entry.size();
    AppendParsedText(entry.substr(0, cut), text);
    entry.remove_prefix(cut);
  }
  return Trimmed(text);
}

std::string_view FirstLine(std::string_view plain_text) { return plain_text.substr(0, plain_text.find('\n')); }

}  // namespace calendar
