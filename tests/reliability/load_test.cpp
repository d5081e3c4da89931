// Many board processes at once: writers saving days of one month while
// readers fetch the month and the editor. Nothing may be lost, doubled or
// torn, and no request may fail.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "reliability/board_probe.h"
#include "support/cgi_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriters = 8;
constexpr int kSavesPerWriter = 50;
constexpr int kReaders = 4;
constexpr int kDays = 31;  // July 1998

struct Save {
  int day;
  std::string text;  // UTF-8; empty clears the day
  Clock::time_point start, end;
};

// The saves each writer makes, fixed before the run so that readers know
// every text a day can show. Every tenth save clears its day.
std::vector<std::vector<Save>> PlanSaves() {
  std::vector<std::vector<Save>> plan(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    std::mt19937 random(w + 1);
    std::uniform_int_distribution<int> day(1, kDays);
    for (int n = 0; n < kSavesPerWriter; ++n) {
      std::string text = n % 10 == 9 ? "" : "書き込み w" + std::to_string(w) + " n" + std::to_string(n) + " 'q' 100%_☆";
      plan[w].push_back(Save{day(random), text, {}, {}});
    }
  }
  return plan;
}

class Problems {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (list_.size() < 20) list_.push_back(what);
    ++count_;
  }
  int count() const { return count_; }
  std::string Summary() const {
    std::string out;
    for (const std::string& p : list_) out += p + "\n";
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> list_;
  std::atomic<int> count_{0};
};

// Whether response is a complete 200 page of July 1998 whose cells each show
// nothing or a text planned for that day.
std::string CheckMonthPage(const CgiResult& r, const std::vector<std::set<std::string>>& planned) {
  if (r.exit_status != 0 || StatusOf(r.output) != "200 OK" || !IsCompletePage(r.output)) {
    return "month page failed: exit " + std::to_string(r.exit_status) + ", status \"" + StatusOf(r.output) + "\"";
  }
  std::map<int, std::string> cells = MonthCells(r.output);
  if (cells.size() != kDays) return "month page with " + std::to_string(cells.size()) + " days";
  for (const auto& [day, cell] : cells) {
    if (cell != "<BR>" && !planned[day].count(cell)) return "day " + std::to_string(day) + " shows \"" + cell + "\"";
  }
  return "";
}

TEST(Load, ConcurrentWritersAndReadersLoseNothing) {
  BoardDirectory board;
  std::vector<std::vector<Save>> plan = PlanSaves();
  std::vector<std::set<std::string>> planned(kDays + 1);
  for (const auto& saves : plan) {
    for (const Save& s : saves) planned[s.day].insert(s.text);
  }

  Problems problems;
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> reads{0};
  const Clock::time_point begun = Clock::now();
  std::vector<std::thread> threads;
  // The database does not exist yet: the first writers also race to create it.
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (Save& s : plan[w]) {
        const std::string body = EditorSubmission(DayKey("199807", s.day), s.text);
        s.start = Clock::now();
        CgiResult r = RunCgi(board.program(), PostEnv(body), body);
        s.end = Clock::now();
        if (std::string p = CheckMonthPage(r, planned); !p.empty()) problems.Add("save: " + p);
      }
      --writers_left;
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::mt19937 random(100 + r);
      std::uniform_int_distribution<int> day(1, kDays);
      for (int n = 0; writers_left > 0; ++n) {
        if (n % 2 == 0) {
          if (std::string p = CheckMonthPage(RunCgi(board.program(), GetEnv("month=199807")), planned); !p.empty()) {
            problems.Add("read: " + p);
          }
        } else {
          int d = day(random);
          CgiResult e = RunCgi(board.program(), GetEnv("date=" + DayKey("199807", d)));
          if (e.exit_status != 0 || StatusOf(e.output) != "200 OK" || !IsCompletePage(e.output)) {
            problems.Add("editor failed: exit " + std::to_string(e.exit_status));
          } else if (std::string text = EditorText(e.output); !text.empty() && !planned[d].count(text)) {
            problems.Add("editor of day " + std::to_string(d) + " shows \"" + text + "\"");
          }
        }
        ++reads;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  std::cout << "load: " << kWriters * kSavesPerWriter << " saves and " << reads << " reads by " << kWriters
            << " writers and " << kReaders << " readers in " << seconds << " s\n";

  EXPECT_EQ(problems.count(), 0) << problems.Summary();
  EXPECT_EQ(IntegrityCheck(board.database()), "ok");

  // A day's final text is that of a save no other save of the day started
  // after: the one committed last is among them.
  std::map<std::string, StoredRow> stored;
  for (const StoredRow& row : ReadRows(board.database())) {
    EXPECT_TRUE(stored.emplace(row.date, row).second) << "two rows for " << row.date;
  }
  for (int day = 1; day <= kDays; ++day) {
    std::vector<const Save*> saves;
    for (const auto& writer : plan) {
      for (const Save& s : writer) {
        if (s.day == day) saves.push_back(&s);
      }
    }
    bool ever_written = false;
    std::set<std::string> possible;
    for (const Save* s : saves) {
      ever_written |= !s->text.empty();
      bool overtaken = false;
      for (const Save* other : saves) overtaken |= other->start > s->end;
      if (!overtaken) possible.insert(s->text);
    }
    auto row = stored.find(DayKey("199807", day));
    EXPECT_EQ(row != stored.end(), ever_written) << "day " << day;
    std::string final_text = row != stored.end() && row->second.caldata ? *row->second.caldata : "";
    if (!saves.empty()) {
      EXPECT_TRUE(possible.count(final_text)) << "day " << day << " holds \"" << final_text << "\"";
    }
  }
}

}  // namespace
