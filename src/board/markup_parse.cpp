#include "board/markup_parse.h"

#include <memory>
#include <new>

namespace calendar {

namespace {

void Destroy(GumboOutput* output) { gumbo_destroy_output(&kGumboDefaultOptions, output); }

void ParsePiece(std::string_view markup, const std::function<void(const GumboNode& root)>& read) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parser's complaints are not read
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&options, markup.data(), markup.size()), Destroy);
  if (!output) throw std::bad_alloc();
  read(*output->root);
}

}  // namespace

void ParseMarkupInPieces(std::string_view markup, const std::function<void(const GumboNode& root)>& read) {
  constexpr size_t kTagsPerPiece = 1000;
  while (!markup.empty()) {
    size_t cut = 0;
    for (size_t tags = 0; cut != std::string_view::npos && tags <= kTagsPerPiece; ++tags)
      cut = markup.find('<', cut + (tags > 0));
    if (cut == std::string_view::npos) cut = markup.size();
    ParsePiece(markup.substr(0, cut), read);
    markup.remove_prefix(cut);
  }
}

}  // namespace calendar
