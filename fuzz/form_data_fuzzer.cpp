// Splits and decodes arbitrary bytes as url-encoded form text, the way a
// posted body reaches the field table. Any input must give a field table or a
// malformed-request Failure; anything else (another exception, a sanitizer
// report) is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/code_page.h"
#include "base/failure.h"
#include "gateway/form_data.h"

using namespace calendar;

namespace {

void ExpectMalformedRequest(const Failure& failure) {
  if (failure.cause() != Failure::Cause::kMalformedRequest) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text text = DecodeCodePage(std::string_view(reinterpret_cast<const char*>(data), size));
  FieldTable table;
  try {
    SplitFormPairs(text, table);
    // One entry per "=", filled or left empty.
    if (table.size() != static_cast<size_t>(std::count(text.begin(), text.end(), U'='))) std::abort();
    for (TextView name : {U"date", U"hidden", U"month", U"S1", U"B2", U""}) FieldValue(table, name);
  } catch (const Failure& failure) {
    ExpectMalformedRequest(failure);
  }
  try {
    // Text without "%" comes back as it is, whatever its length.
    const Text decoded = DecodePercentEscapes(text);
    if (text.find(U'%') == Text::npos && decoded != text) std::abort();
  } catch (const Failure& failure) {
    ExpectMalformedRequest(failure);
  }
  return 0;
}
