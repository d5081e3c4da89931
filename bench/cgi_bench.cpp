// Measures calendar.cgi the way a web server sees it, against the floor: the
// cheapest possible CGI program, a static C program writing the same page in
// one write.
//
//   cgi_bench [--cgi PATH] [--rounds N] [--baseline PATH]... [--workdir DIR]
//       runs the benchmark and prints a Markdown table; each --baseline runs
//       another build in the same rounds, on a one-month board of its own,
//       and gets a table of its figures. With --board-settings, the measured
//       boards (not the baselines) have FILE as their calendar.conf once
//       seeded, the floor writes their page, and only the pages are timed (a
//       save may answer a redirect)
//   cgi_bench [--cgi PATH] [--board-settings FILE] --prepare DIR
//       leaves a one-month board, floor.cgi, save-same.body (the posted form
//       of a save of the text the day has) and save-new.body (a save of
//       another text) in DIR, for serving through a web server
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "page_measure.h"

namespace fs = std::filesystem;

namespace {

constexpr double kHundredYearTolerance = 0.05;
constexpr double kPageTarget = 1.5;  // a page, or a save that changes nothing, to its floor
constexpr long kRssTargetKib = 3 * 1024;

struct Options {
  std::string cgi = CALENDAR_CGI_PATH;
  std::vector<std::string> baselines;
  std::vector<std::string> settings;  // files each run as the measured build's calendar.conf
  std::string workdir;
  std::string prepare;
  std::string board_settings;  // the measured boards' own calendar.conf
  int rounds = 51;
};

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Verdict(bool met) { return met ? "yes" : "NO"; }

bool MeetsTargets(const PageFigures& f) {
  return f.one_ratio <= f.ratio_target && f.hundred_ratio <= f.ratio_target &&
         f.hundred_over_one <= 1 + kHundredYearTolerance && f.hundred_over_one >= 1 - kHundredYearTolerance &&
         f.one_rss < kRssTargetKib && f.hundred_rss < kRssTargetKib;
}

void PrintTable(const std::vector<PageFigures>& pages, const Options& options, size_t floor_bytes,
                const std::string& load_before) {
  std::cout << "calendar.cgi: " << options.cgi << " (" << fs::file_size(options.cgi) << " bytes)\n"
            << "floor: static C, one write of the page's bytes (month page: " << floor_bytes << " bytes)\n"
            << "rounds: " << options.rounds << "; load average before: " << load_before
            << ", after: " << LoadAverage() << "\n\n"
            << "| page | floor µs | 1 month µs | ratio | target | 100 years µs | ratio | 100 y / 1 month"
            << " | peak RSS KiB (floor, 1 month, 100 years) | targets met | load after |\n"
            << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n";
  bool all = true;
  for (const PageFigures& f : pages) {
    all = all && MeetsTargets(f);
    std::cout << "| " << f.name << " | " << Fixed(f.floor_us, 0) << " | " << Fixed(f.one_us, 0) << " | "
              << Fixed(f.one_ratio, 2) << " | ≤ " << Fixed(f.ratio_target, 1) << " | " << Fixed(f.hundred_us, 0)
              << " | " << Fixed(f.hundred_ratio, 2) << " | " << Fixed(f.hundred_over_one, 3) << " | " << f.floor_rss
              << ", " << f.one_rss << ", " << f.hundred_rss << " | " << Verdict(MeetsTargets(f)) << " | " << f.load << " |\n";
  }
  std::cout << "\nTargets: ratio to the floor as listed, 100 years within ±" << Fixed(kHundredYearTolerance * 100, 0)
            << "% of 1 month, peak RSS < " << kRssTargetKib << " KiB. All met: " << Verdict(all) << "\n";
  if (options.baselines.empty()) return;
  std::cout << "\nOther builds in the same rounds, one-month boards (\"measured / it\": the build above "
               "against it):\n\n"
            << "| build | page | µs | ratio to the floor | measured / it | peak RSS KiB |\n"
            << "|---|---|---:|---:|---:|---:|\n";
  for (size_t k = 0; k < options.baselines.size(); ++k) {
    for (const PageFigures& f : pages) {
      const BaselineFigures& b = f.baselines[k];
      std::cout << "| " << options.baselines[k] << " | " << f.name << " | " << Fixed(b.us, 0) << " | "
                << Fixed(b.ratio, 2) << " | " << Fixed(b.one_over, 3) << " | " << b.rss << " |\n";
    }
  }
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--cgi") {
      options.cgi = fs::absolute(value()).string();
    } else if (arg == "--baseline") {
      options.baselines.push_back(fs::absolute(value()).string());
    } else if (arg == "--settings") {
      options.settings.push_back(fs::absolute(value()).string());
    } else if (arg == "--board-settings") {
      options.board_settings = fs::absolute(value()).string();
    } else if (arg == "--rounds") {
      options.rounds = std::stoi(value());
    } else if (arg == "--workdir") {
      options.workdir = fs::absolute(value()).string();
    } else if (arg == "--prepare") {
      options.prepare = fs::absolute(value()).string();
    } else {
      throw std::runtime_error("unknown argument " + arg +
                               "\nusage: cgi_bench [--cgi PATH] [--rounds N] [--baseline PATH]... [--settings FILE]... [--workdir DIR]"
                               " [--board-settings FILE]"
                               "\n       cgi_bench [--cgi PATH] [--board-settings FILE] --prepare DIR");
    }
  }
  if (options.rounds < 10) throw std::runtime_error("--rounds must be at least 10");
  return options;
}

std::string TemporaryDirectory() {
  std::string pattern = (fs::temp_directory_path() / "calendar-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The board in dir gets the options' board settings file, when they give one.
void UseBoardSettings(const std::string& dir, const Options& options) {
  if (options.board_settings.empty()) return;
  fs::copy_file(options.board_settings, dir + "/calendar.conf", fs::copy_options::overwrite_existing);
}

void Prepare(const Options& options) {
  MakeBoard(options.prepare, options.cgi);
  SeedOneMonth(options.prepare);
  UseBoardSettings(options.prepare, options);
  const std::string page = FetchPage(options.prepare + "/calendar.cgi", MonthPageRequest());
  BuildFloor(options.prepare, page, BENCH_C_COMPILER);
  std::ofstream(options.prepare + "/save-same.body", std::ios::binary) << SaveRequest().body;
  std::ofstream(options.prepare + "/save-new.body", std::ios::binary) << SaveRequest(true).body;
}

std::string OneMonthBoard(const std::string& dir, const std::string& cgi) {
  MakeBoard(dir, cgi);
  SeedOneMonth(dir);
  return dir + "/calendar.cgi";
}

void Run(Options options) {
  const bool own_workdir = options.workdir.empty();
  if (own_workdir) options.workdir = TemporaryDirectory();
  const std::string load_before = LoadAverage();
  Boards boards;
  boards.workdir = options.workdir;
  boards.rounds = options.rounds;
  boards.one = OneMonthBoard(options.workdir + "/one-month", options.cgi);
  UseBoardSettings(options.workdir + "/one-month", options);
  MakeBoard(options.workdir + "/hundred-years", options.cgi);
  SeedHundredYears(options.workdir + "/hundred-years");
  UseBoardSettings(options.workdir + "/hundred-years", options);
  boards.hundred = options.workdir + "/hundred-years/calendar.cgi";
  for (size_t k = 0; k < options.baselines.size(); ++k) {
    boards.baselines.push_back(
        OneMonthBoard(options.workdir + "/baseline-" + std::to_string(k + 1), options.baselines[k]));
  }
  // The measured build again, with a settings file beside it, as one more baseline.
  for (size_t k = 0; k < options.settings.size(); ++k) {
    const std::string dir = options.workdir + "/settings-" + std::to_string(k + 1);
    boards.baselines.push_back(OneMonthBoard(dir, options.cgi));
    fs::copy_file(options.settings[k], dir + "/calendar.conf");
    options.baselines.push_back("calendar.cgi with " + fs::path(options.settings[k]).filename().string());
  }

  const std::string month_page = FetchPage(boards.one, MonthPageRequest());
  if (FetchPage(boards.hundred, MonthPageRequest()) != month_page) {
    throw std::runtime_error("the two boards show different month pages");
  }
  boards.floor = BuildFloor(options.workdir, month_page, BENCH_C_COMPILER);
  boards.floor_page = month_page;

  // Each page against a floor writing its own bytes.
  auto own_floor = [&](const PageRequest& request) {
    const std::string page = FetchPage(boards.one, request), dir = options.workdir + "/floor-" + request.query;
    fs::create_directories(dir);
    return PageCase{request.name, {request}, {page}, kPageTarget, BuildFloor(dir, page, BENCH_C_COMPILER), page};
  };
  std::vector<PageFigures> pages;
  pages.push_back(MeasurePage({"month", {MonthPageRequest()}, {month_page}, kPageTarget}, boards));
  pages.push_back(MeasurePage(own_floor(EmptyMonthRequest()), boards));
  pages.push_back(MeasurePage(own_floor(EditorRequest()), boards));
  // A save shows the month of the day it stored. Storing the text the day
  // already has leaves the file as it is; a new text commits a transaction.
  if (options.board_settings.empty()) {
    pages.push_back(MeasurePage({"save, same text", {SaveRequest()}, {month_page}, kPageTarget}, boards));
    pages.push_back(
        MeasurePage({"save, new text", {SaveRequest(true), SaveRequest()}, {"", month_page}, 2.2}, boards));
  }
  PrintTable(pages, options, month_page.size(), load_before);
  if (own_workdir) fs::remove_all(options.workdir);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = ParseOptions(argc, argv);
    if (!options.prepare.empty()) {
      Prepare(options);
    } else {
      Run(options);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "cgi_bench: " << e.what() << "\n";
    return 1;
  }
}
