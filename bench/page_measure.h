// Timing of one page: the floor, the one-month board, the hundred-year board
// (and any other builds, each on its own one-month board) run in turn, round
// after round; every figure is the median over the rounds of a ratio within
// one round, so that a load that comes and goes cancels out.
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
  // The floor of this page (a static C program writing its bytes), and
  // those bytes; the boards' floor when empty.
  std::string floor = {}, floor_page = {};
};

// The programs a page is measured on.
struct Boards {
  std::string floor, floor_page;  // the floor program and the page it writes
  std::string one, hundred;
  std::vector<std::string> baselines;  // other builds, on one-month boards
  std::string workdir;            // for the memory probe's result file
  int rounds;
};

// Another build's figures on its one-month board.
struct BaselineFigures {
  double us = 0, ratio = 0;  // median time, median ratio to the floor
  double one_over = 0;       // median ratio of the measured build to it
  long rss = 0;
};

struct PageFigures {
  std::string name;
  double ratio_target = 0;
  double floor_us = 0, one_us = 0, hundred_us = 0;
  double one_ratio = 0, hundred_ratio = 0, hundred_over_one = 0;
  long floor_rss = 0, one_rss = 0, hundred_rss = 0;  // peak resident KiB
  std::vector<BaselineFigures> baselines;
  std::string load;  // the load average when the page's rounds ended
};

// The machine's load average (1, 5 and 15 minutes), as /proc/loadavg has it.
std::string LoadAverage();

// Throws std::runtime_error when a program writes another page than expected.
PageFigures MeasurePage(PageCase page, const Boards& boards);
