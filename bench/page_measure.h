// Timing of one page: the floor, the one-month board, the hundred-year board
// (and, when given, a baseline build on its own one-month board) run in
// turn, round after round; every figure is the median over the rounds of a
// ratio within one round, so that a load that comes and goes cancels out.
#pragma once

#include <string>
#include <vector>

#include "board_fixture.h"

// A page to measure: its requests, sent in turn to each program (a save
// alternates two texts so that every request changes the entry), and the
// page each request must produce on every board; an empty page is learned
// from the first board that answers.
struct PageCase {
  std::string name;
  std::vector<PageRequest> requests;
  std::vector<std::string> pages;
  double ratio_target;
};

// The programs a page is measured on. baseline is empty when there is none.
struct Boards {
  std::string floor, floor_page;  // the floor program and the page it writes
  std::string one, hundred, baseline;
  std::string workdir;            // for the memory probe's result file
  int rounds;
};

struct PageFigures {
  std::string name;
  double ratio_target = 0;
  double floor_us = 0, one_us = 0, hundred_us = 0, baseline_us = 0;
  double one_ratio = 0, hundred_ratio = 0, hundred_over_one = 0, one_over_baseline = 0;
  long floor_rss = 0, one_rss = 0, hundred_rss = 0;  // peak resident KiB
};

// Throws std::runtime_error when a program writes another page than expected.
PageFigures MeasurePage(PageCase page, const Boards& boards);
