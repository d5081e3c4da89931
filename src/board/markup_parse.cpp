#include "board/markup_parse.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace calendar {

namespace {

// The memory of one parse, taken in blocks and given back all at once when
// its tree has been read. The parser frees as it goes and its tree node by
// node; with each allocation a malloc, that took more time than the parse.
class ParseArena {
 public:
  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;
  ~ParseArena() {
    while (blocks_) {
      Block* next = blocks_->next;
      std::free(blocks_);
      blocks_ = next;
    }
  }

  // Memory for size bytes, or null when none is left, as malloc answers
  // the parser.
  static void* Allocate(void* arena, size_t size) { return static_cast<ParseArena*>(arena)->Take(size); }
  static void Release(void*, void*) {}

 private:
  struct Block {
    Block* next;
  };
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;
  static constexpr size_t kBlockBytes = 64 * 1024;

  void* Take(size_t size) {
    size = (std::max<size_t>(size, 1) + kAlign - 1) / kAlign * kAlign;
    if (size > left_) {
      const size_t bytes = kHeader + std::max(size, kBlockBytes - kHeader);
      Block* block = static_cast<Block*>(std::malloc(bytes));
      if (!block) return nullptr;
      block->next = blocks_;
      blocks_ = block;
      next_ = reinterpret_cast<char*>(block) + kHeader;
      left_ = bytes - kHeader;
    }
    void* taken = next_;
    next_ += size;
    left_ -= size;
    return taken;
  }

  Block* blocks_ = nullptr;
  char* next_ = nullptr;
  size_t left_ = 0;
};

void ParsePiece(std::string_view markup, const std::function<void(const GumboNode& root)>& read) {
  ParseArena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parser's complaints are not read
  options.allocator = ParseArena::Allocate;
  options.deallocator = ParseArena::Release;
  options.userdata = &arena;
  // The tree lives in the arena: it goes with it, unwalked.
  const GumboOutput* output = gumbo_parse_with_options(&options, markup.data(), markup.size());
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
