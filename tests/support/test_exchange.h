// An exchange held in memory, for tests of the request path's parts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gateway/exchange.h"

using namespace calendar;

class MemoryExchange : public Exchange {
 public:
  std::map<std::string, std::string> variables;
  // The input, handed out one piece per Read (split further when a Read asks
  // for less).
  std::vector<std::string> input;
  // Every Write, in order; Restart clears them.
  std::vector<std::string> writes;
  std::string log;

  const char* Variable(const char* name) override {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  }
  size_t Read(char* buffer, size_t max) override {
    if (input.empty()) return 0;
    std::string& piece = input.front();
    size_t n = std::min(max, piece.size());
    piece.copy(buffer, n);
    piece.erase(0, n);
    if (piece.empty()) input.erase(input.begin());
    return n;
  }
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  void Restart() override { writes.clear(); }
  void CutHere() override {}
  void Log(std::string_view line) override { log += line; }
};
