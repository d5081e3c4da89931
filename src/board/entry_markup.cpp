#include "board/entry_markup.h"

#include <algorithm>
#include <vector>

#include "board/markup_parse.h"

namespace calendar {

namespace {

bool IsKept(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_B: case GUMBO_TAG_I: case GUMBO_TAG_U: case GUMBO_TAG_S: case GUMBO_TAG_EM:
    case GUMBO_TAG_STRONG: case GUMBO_TAG_SMALL: case GUMBO_TAG_BIG: case GUMBO_TAG_FONT: case GUMBO_TAG_BR:
    case GUMBO_TAG_P: case GUMBO_TAG_SPAN: case GUMBO_TAG_DIV: case GUMBO_TAG_UL: case GUMBO_TAG_OL:
    case GUMBO_TAG_LI: case GUMBO_TAG_TABLE: case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY: case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR: case GUMBO_TAG_TH: case GUMBO_TAG_TD: case GUMBO_TAG_CAPTION: case GUMBO_TAG_A:
    case GUMBO_TAG_IMG:
      return true;
    default:
      return false;
  }
}

// Elements whose contents a reader never sees as text.
bool IsHidden(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_HEAD:
    case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_TITLE:
      return true;
    default:
      return false;
  }
}

void AppendEscaped(std::string_view text, bool attribute, std::string& out) {
  const std::string_view special(attribute ? "&<>\"\0" : "&<>\0", attribute ? 5 : 4);
  for (size_t at = 0; at < text.size();) {
    const size_t next = std::min(text.find_first_of(special, at), text.size());
    out.append(text.substr(at, next - at));
    if (next == text.size()) break;
    switch (text[next]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: break;  // U+0000
    }
    at = next + 1;
  }
}

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// url as a browser's URL parser reads it: C0 controls and blanks at either
// end and every tab and line break within removed.
std::string CleanUrl(std::string_view url) {
  auto is_c0_or_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && is_c0_or_blank(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_c0_or_blank(url.back())) url.remove_suffix(1);
  std::string out;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The scheme of a clean url, lower-cased, where the browser finds one (a
// letter, then letters, digits, "+", "-" or ".", then ":"); empty for a
// relative URL, which takes the page's own scheme.
std::string SchemeOf(std::string_view url) {
  if (url.empty() || !IsAsciiAlpha(url[0])) return {};
  std::string scheme;
  for (char c : url) {
    if (c == ':') return scheme;
    if (!IsAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return {};
}

bool IsAllowedUrl(std::string_view url, bool mailto) {
  const std::string scheme = SchemeOf(url);
  return scheme.empty() || scheme == "http" || scheme == "https" || (mailto && scheme == "mailto");
}

const GumboAttribute* Attribute(const GumboElement& element, const char* name) {
  return gumbo_get_attribute(&element.attributes, name);
}

void AppendAttribute(const char* name, std::string_view value, std::string& out) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendEscaped(value, true, out);
  out += '"';
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The start tag written for element, or false where the element is dropped
// and its contents kept.
bool AppendStartTag(const GumboNode& node, std::string& out) {
  const GumboElement& element = node.v.element;
  const GumboTag tag = element.tag;
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML || !IsKept(tag)) return false;
  std::string attributes;
  switch (tag) {
    case GUMBO_TAG_A: {
      const GumboAttribute* href = Attribute(element, "href");
      if (!href) return false;
      const std::string url = CleanUrl(href->value);
      if (!IsAllowedUrl(url, true)) return false;
      AppendAttribute("href", url, attributes);
      attributes += " rel=\"nofollow ugc noopener\"";
      break;
    }
    case GUMBO_TAG_IMG: {
      const GumboAttribute* src = Attribute(element, "src");
      if (!src) return false;
      const std::string url = CleanUrl(src->value);
      if (url.empty() || !IsAllowedUrl(url, false)) return false;
      AppendAttribute("src", url, attributes);
      if (const GumboAttribute* alt = Attribute(element, "alt")) AppendAttribute("alt", alt->value, attributes);
      break;
    }
    case GUMBO_TAG_FONT:
      for (const char* name : {"color", "size"}) {
        if (const GumboAttribute* value = Attribute(element, name)) AppendAttribute(name, value->value, attributes);
      }
      break;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      for (const char* name : {"colspan", "rowspan"}) {
        const GumboAttribute* value = Attribute(element, name);
        if (value && IsDigits(value->value)) AppendAttribute(name, value->value, attributes);
      }
      break;
    case GUMBO_TAG_LI: {
      // A list item outside a list would close the page's own.
      const GumboNode* parent = node.parent;
      if (!parent || parent->type != GUMBO_NODE_ELEMENT ||
          (parent->v.element.tag != GUMBO_TAG_UL && parent->v.element.tag != GUMBO_TAG_OL))
        return false;
      break;
    }
    default:
      break;
  }
  out += '<';
  out += gumbo_normalized_tagname(tag);
  out += attributes;
  out += '>';
  return true;
}

bool IsVoid(GumboTag tag) { return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_IMG; }

// Appends the kept markup of the tree under root to out.
void AppendKeptMarkup(const GumboNode& root, std::string& out) {
  // Depth first, without recursion: an entry may nest thousands of elements.
  // A step with an end tag closes a kept element.
  struct Step {
    const GumboNode* node;
    GumboTag end_tag;
  };
  std::vector<Step> pending{{&root, GUMBO_TAG_LAST}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    if (!step.node) {
      out += "</";
      out += gumbo_normalized_tagname(step.end_tag);
      out += '>';
      continue;
    }
    const GumboNode& node = *step.node;
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        AppendEscaped(node.v.text.text, false, out);
        break;
      case GUMBO_NODE_DOCUMENT:
      case GUMBO_NODE_ELEMENT: {
        const GumboVector* children = &node.v.document.children;
        if (node.type == GUMBO_NODE_ELEMENT) {
          const GumboTag tag = node.v.element.tag;
          if (IsHidden(tag)) break;
          if (AppendStartTag(node, out)) {
            if (IsVoid(tag)) break;
            pending.push_back({nullptr, tag});
          }
          children = &node.v.element.children;
        }
        for (unsigned i = children->length; i-- > 0;)
          pending.push_back({static_cast<const GumboNode*>(children->data[i]), GUMBO_TAG_LAST});
        break;
      }
      default:  // comments and templates
        break;
    }
  }
}

}  // namespace

std::string AllowedMarkup(std::string_view markup) {
  std::string out;
  out.reserve(markup.size());
  ParseMarkupInPieces(markup, [&out](const GumboNode& root) { AppendKeptMarkup(root, out); });
  return out;
}

namespace {

// Whether entry holds no markup but line breaks written "<br>" (any case):
// then nothing in it can begin a tag but a line break, and it is shown as it
// is, spared the parser.
bool HoldsOnlyLineBreaks(TextView entry) {
  if (entry.find_first_of(TextView(U"&\0", 2)) != TextView::npos) return false;
  for (size_t at = entry.find(U'<'); at != TextView::npos; at = entry.find(U'<', at + 1)) {
    const TextView tag = entry.substr(at, 4);
    if (tag.size() != 4 || AsciiUpper(tag[1]) != U'B' || AsciiUpper(tag[2]) != U'R' || tag[3] != U'>') return false;
  }
  return true;
}

}  // namespace

std::string ModernEntryHtml(TextView entry) {
  std::string html;
  html.reserve(entry.size() * 3);
  for (size_t at = 0; at < entry.size();) {
    const size_t next = std::min(entry.find(U'\n', at), entry.size());
    AppendUtf8(entry.substr(at, next - at), html);
    if (next == entry.size()) break;
    html += "<BR>";
    at = next + 1;
  }
  return HoldsOnlyLineBreaks(entry) ? html : AllowedMarkup(html);
}

}  // namespace calendar
