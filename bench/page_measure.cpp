/*
 * Times one page on several CGI programs and reads their peak memory. MeasurePage lines up a
 * Runner for the floor, the one-month board, the hundred-year board and each baseline. It runs
 * warm-up passes, then rounds in which each program takes the lead in turn, then the memory runs.
 * TimedRun sends each runner's requests in a cycle. It checks every answer against the expected
 * pages held in the shared PageCase, and fills in any page not yet known. The figures are medians
 * over the rounds.
 */
#include "page_measure.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "child_process.h"

namespace {

// Warm-up timings are thrown away, but these runs already learn the expected pages and check every
// answer.
constexpr int kWarmUpRuns = 3;
constexpr int kRssRuns = 5;

// A program under measurement and its turn in the page's request cycle.
struct Runner {
  std::string program;
  bool is_floor;
  // Counts this runner's requests across TimedRun and PeakRss alike, so an alternating save keeps
  // changing the entry.
  size_t turn = 0;
  std::vector<double> microseconds = {};
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the runner's next request and returns microseconds; throws when the
// page is not the one expected.
double TimedRun(Runner& runner, PageCase& page, const std::string& floor_page) {
  // With two requests, turns 0, 1, 2 pick requests 0, 1, 0.
  const size_t k = runner.turn++ % page.requests.size();
  const PageRequest& request = page.requests[k];
  ChildRun run = RunChild(runner.program, {}, CgiEnvironment(request), request.body);
  // Only a board's successful answer becomes the expected page, and the first one stands for every
  // later board, so all boards must write identical bytes.
  if (!runner.is_floor && page.pages[k].empty() && run.exit_status == 0 &&
      run.output.rfind("Status: 200 OK\r\n", 0) == 0) {
    page.pages[k] = run.output;
  }
  // The floor is held to its single floor_page, whichever request it was sent.
  const std::string& expected = runner.is_floor ? floor_page : page.pages[k];
  if (run.exit_status != 0 || run.output != expected) {
    throw std::runtime_error(runner.program + " wrote an unexpected " + page.name + " page (exit " +
                             std::to_string(run.exit_status) + "):\n" + run.output.substr(0, 2000));
  }
  return static_cast<double>(run.nanoseconds) / 1000.0;
}

// The largest peak resident memory of a few runs, in KiB, read by the probe:
// a child started with vfork begins from its parent's peak, and the probe's
// is far below any program it measures.
long PeakRss(Runner& runner, const PageCase& page, const std::string& workdir) {
  const std::string result = workdir + "/rss.txt";
  long peak = 0;
  for (int i = 0; i < kRssRuns; ++i) {
    const PageRequest& request = page.requests[runner.turn++ % page.requests.size()];
    ChildRun run = RunChild(RSS_PROBE_PATH, {result, runner.program}, CgiEnvironment(request), request.body);
    if (run.exit_status != 0) throw std::runtime_error("rss_probe " + runner.program + " failed");
    std::ifstream in(result);
    long kib = 0;
    in >> kib;
    peak = std::max(peak, kib);
  }
  return peak;
}

// Median over the rounds of a[i] / b[i].
double MedianRatio(const Runner& a, const Runner& b) {
  std::vector<double> ratios;
  // Pairs the two runners' timings by round; each runner gets one timing per round, so the lengths
  // match.
  for (size_t i = 0; i < a.microseconds.size(); ++i) ratios.push_back(a.microseconds[i] / b.microseconds[i]);
  return Median(ratios);
}

}  // namespace

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

PageFigures MeasurePage(PageCase page, const Boards& boards) {
  // The boards' floor and its page are taken together, never one without the other.
  if (page.floor.empty()) {
    page.floor = boards.floor;
    page.floor_page = boards.floor_page;
  }
  // The order is fixed: indices 0, 1 and 2 are read back below.
  std::vector<Runner> runners = {{page.floor, true}, {boards.one, false}, {boards.hundred, false}};
  for (const std::string& baseline : boards.baselines) runners.push_back({baseline, false});
  for (int i = 0; i < kWarmUpRuns; ++i) {
    for (Runner& runner : runners) TimedRun(runner, page, page.floor_page);
  }
  for (Runner& runner : runners) runner.microseconds.clear();
  const size_t n = runners.size();
  for (int round = 0; round < boards.rounds; ++round) {
    for (size_t k = 0; k < n; ++k) {
      // With four runners, round 1 starts at runner 1, and the floor goes last.
      Runner& runner = runners[(round + k) % n];  // each program goes first in turn
      runner.microseconds.push_back(TimedRun(runner, page, page.floor_page));
    }
  }
  const Runner &floor = runners[0], &one = runners[1], &hundred = runners[2];
  PageFigures f;
  f.name = page.name;
  f.ratio_target = page.ratio_target;
  f.floor_us = Median(floor.microseconds);
  f.one_us = Median(one.microseconds);
  f.hundred_us = Median(hundred.microseconds);
  f.one_ratio = MedianRatio(one, floor);
  f.hundred_ratio = MedianRatio(hundred, floor);
  f.hundred_over_one = MedianRatio(hundred, one);
  // Read right after the timed rounds, before the memory runs add their own load.
  f.load = LoadAverage();
  f.floor_rss = PeakRss(runners[0], page, boards.workdir);
  f.one_rss = PeakRss(runners[1], page, boards.workdir);
  f.hundred_rss = PeakRss(runners[2], page, boards.workdir);
  for (size_t k = 3; k < n; ++k) {
    f.baselines.push_back({Median(runners[k].microseconds), MedianRatio(runners[k], floor), MedianRatio(one, runners[k]),
                           PeakRss(runners[k], page, boards.workdir)});
  }
  return f;
}
