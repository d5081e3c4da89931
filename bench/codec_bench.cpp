// Cost per character of the form decoding and the code-page conversion, up
// to the largest form text the decoder accepts (kFormLimit - 1 characters).
// Each benchmark runs at lengths from 1,024 characters up and fits
// cost = k * N: the "_BigO" line gives k in nanoseconds per character, and a
// small "_RMS" error of that fit (with flat items_per_second) shows that the
// cost grows linearly with the text. Freed memory stays with the process, so
// the figures are the work's own and not the cost of fresh memory, which a
// request pays in page faults, also in proportion to the text (a text of
// 32,766 characters fills 128 KiB as UTF-32).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "base/code_page.h"
#include "gateway/form_data.h"
#include "base/text.h"

using namespace calendar;

namespace {

constexpr int64_t kLargest = static_cast<int64_t>(kFormLimit) - 1;

// Exactly n characters: pattern repeated as often as it fits whole (an
// escape is never cut), then "a" up to the length.
Text Repeated(TextView pattern, int64_t n) {
  Text out;
  while (static_cast<int64_t>(out.size() + pattern.size()) <= n) out += pattern;
  out.resize(static_cast<size_t>(n), U'a');
  return out;
}

void Lengths(benchmark::internal::Benchmark* b) {
  for (int64_t n = 1024; n < kLargest; n *= 2) b->Arg(n);
  b->Arg(kLargest);
  b->Complexity(benchmark::oN);
}

void CountCharacters(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DecodePercentEscapes(benchmark::State& state, TextView pattern) {
  const Text text = Repeated(pattern, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(DecodePercentEscapes(text));
  CountCharacters(state);
}
// Escaped CP932 pairs (a kanji is "%8A%BF"), the bulk of a Japanese entry.
BENCHMARK_CAPTURE(BM_DecodePercentEscapes, kanji, U"%8A%BF%8E%9A")->Apply(Lengths);
// Half-width katakana with sound marks, which widen and merge.
BENCHMARK_CAPTURE(BM_DecodePercentEscapes, katakana, U"%B6%DE%CA%DF%B1")->Apply(Lengths);

// A mixed entry: plain words, blanks as "+", escaped punctuation and kanji.
void BM_DecodeFormText(benchmark::State& state) {
  const Text text = Repeated(U"Meeting+at+10%3A00+%89%EF%8Bc%8E%BA%0D%0A", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeFormText(text));
  CountCharacters(state);
}
BENCHMARK(BM_DecodeFormText)->Apply(Lengths);

void BM_SplitFormPairs(benchmark::State& state, TextView head, TextView pattern) {
  const Text text = Text(head) + Repeated(pattern, state.range(0) - static_cast<int64_t>(head.size()));
  FieldTable table;
  for (auto _ : state) {
    table.clear();
    SplitFormPairs(text, table);
    benchmark::DoNotOptimize(table.data());
  }
  CountCharacters(state);
}
// As many short fields as the text holds: the table grows by one per "=".
BENCHMARK_CAPTURE(BM_SplitFormPairs, many_fields, U"", U"a=%82%A0&")->Apply(Lengths);
// One long field, as a posted entry is.
BENCHMARK_CAPTURE(BM_SplitFormPairs, one_field, U"hidden=19980720.dat&B2=%91%97%90M&S1=", U"%8A%BF+a")
    ->Apply(Lengths);

// CP932 bytes of n characters: double-byte kanji, half-width katakana, ASCII.
void BM_DecodeCodePage(benchmark::State& state) {
  std::string bytes;
  EncodeCodePage(Repeated(U"漢字ｶﾀｶﾅabc", state.range(0)), bytes);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeCodePage(bytes));
  CountCharacters(state);
}
BENCHMARK(BM_DecodeCodePage)->Apply(Lengths);

void BM_EncodeCodePage(benchmark::State& state, TextView pattern) {
  const Text text = Repeated(pattern, state.range(0));
  for (auto _ : state) {
    std::string out;
    EncodeCodePage(text, out);
    benchmark::DoNotOptimize(out.data());
  }
  CountCharacters(state);
}
BENCHMARK_CAPTURE(BM_EncodeCodePage, japanese, U"漢字ｶﾀｶﾅabc")->Apply(Lengths);
// Characters CP932 lacks, each written as a numeric character reference.
BENCHMARK_CAPTURE(BM_EncodeCodePage, references, U"\U0001F600\u00E9\u20AC")->Apply(Lengths);

}  // namespace

int main(int argc, char** argv) {
  // Large buffers would otherwise be mapped afresh, or given back, on every
  // iteration.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
