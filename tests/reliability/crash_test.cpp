// Saves killed with SIGKILL at random moments: while the body is still
// arriving, or after it, while the save is being written. The database must
// stay sound, and every save whose page was sent in full must be there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "reliability/board_probe.h"
#include "reliability/cgi_process.h"
#include "support/cgi_runner.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string SaveBody(int day, const std::string& text) { return EditorSubmission(DayKey("199807", day), text); }

enum class KillAt { kNever, kBodyArriving, kSaveRunning };

struct Attempt {
  std::string text;
  bool page_sent = false;  // the whole month page arrived: the save is confirmed
};

struct Figures {
  int started = 0, aimed_arriving = 0, aimed_running = 0;
  int killed_arriving = 0, killed_running = 0, finished = 0, journals_left = 0;
};

struct CrashCase {
  int workers;
  int attempts_per_worker;
};

class Crash : public testing::TestWithParam<CrashCase> {};

TEST_P(Crash, KilledSavesLeaveASoundDatabase) {
  const CrashCase c = GetParam();
  const int days_per_worker = 28 / c.workers;
  BoardDirectory board;

  // How long an undisturbed save takes from the end of its body: kills after
  // the body fall anywhere in twice that time.
  std::vector<double> durations;
  for (int n = 0; n < 5; ++n) {
    std::string body = SaveBody(31, "calibration " + std::to_string(n));
    CgiProcess p(board.program(), PostEnv(body));
    p.Send(body);
    Clock::time_point sent = Clock::now();
    ASSERT_EQ(p.Finish().exit_status, 0);
    durations.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  std::sort(durations.begin(), durations.end());
  const int max_delay_us = static_cast<int>(2 * durations[2]);

  std::vector<std::vector<Attempt>> history(29);  // by day
  Figures figures;
  std::mutex history_mutex;
  std::vector<std::string> problems;
  const Clock::time_point begun = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < c.workers; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 random(1000 * c.workers + w);
      std::uniform_int_distribution<int> percent(0, 99);
      for (int n = 0; n < c.attempts_per_worker; ++n) {
        const int day = w * days_per_worker + 1 + n % days_per_worker;
        // Texts of up to some thousands of characters make the write span
        // several pages; one in eight clears the day.
        std::string text;
        if (percent(random) >= 12) {
          text.append("w").append(std::to_string(w)).append("n").append(std::to_string(n)).append(" ");
          text.append(std::uniform_int_distribution<size_t>(0, 6000)(random), static_cast<char>('a' + n % 26));
        }
        const std::string body = SaveBody(day, text);
        const int roll = percent(random);
        const KillAt kill = roll < 25 ? KillAt::kNever : roll < 50 ? KillAt::kBodyArriving : KillAt::kSaveRunning;

        CgiProcess p(board.program(), PostEnv(body));
        if (kill == KillAt::kBodyArriving) {
          p.Send(std::string_view(body).substr(0, std::uniform_int_distribution<size_t>(0, body.size() - 1)(random)));
          std::this_thread::sleep_for(std::chrono::microseconds(percent(random) * 20));
          p.Kill();
        } else {
          p.Send(body);
          if (kill == KillAt::kSaveRunning) {
            if (c.workers == 1 && n % 2 == 0) {
              // Wait for the rollback journal, so that the kill lands inside
              // the write however slow this build or machine is.
              const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(300);
              // Polled with short sleeps, not spun: a spinning thread takes the
              // core the save needs on a busy machine.
              while (!fs::exists(board.database() + "-journal") && Clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
              }
            } else {
              std::this_thread::sleep_for(
                  std::chrono::microseconds(std::uniform_int_distribution<int>(0, max_delay_us)(random)));
            }
            p.Kill();
          }
        }
        CgiResult r = p.Finish();
        const bool killed = r.exit_status == 128 + SIGKILL;
        const bool page_sent = StatusOf(r.output) == "200 OK" && IsCompletePage(r.output);
        // With one worker nothing else writes: a journal left behind means the
        // kill fell inside the write transaction.
        const bool journal = c.workers == 1 && killed && fs::exists(board.database() + "-journal") &&
                             fs::file_size(board.database() + "-journal") > 0;

        std::lock_guard<std::mutex> lock(history_mutex);
        history[day].push_back(Attempt{text, page_sent});
        ++figures.started;
        figures.aimed_arriving += kill == KillAt::kBodyArriving;
        figures.aimed_running += kill == KillAt::kSaveRunning;
        figures.killed_arriving += killed && kill == KillAt::kBodyArriving;
        figures.killed_running += killed && kill == KillAt::kSaveRunning;
        figures.finished += !killed;
        figures.journals_left += journal;
        if (!killed && !page_sent) {
          problems.push_back("save of day " + std::to_string(day) + " ended " + std::to_string(r.exit_status) +
                             " without its page (status \"" + StatusOf(r.output) + "\")");
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  std::cout << "crash (" << c.workers << " at once): " << figures.started << " saves started, "
            << figures.killed_arriving << " of " << figures.aimed_arriving << " killed while the body arrived, "
            << figures.killed_running << " of " << figures.aimed_running << " killed after it, " << figures.finished
            << " finished; " << seconds << " s\n";
  if (c.workers == 1) std::cout << "crash: " << figures.journals_left << " kills left a journal behind\n";

  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_GT(figures.killed_arriving, 0);
  EXPECT_GT(figures.killed_running, 0);
  if (c.workers == 1) {
    EXPECT_GT(figures.journals_left, 0) << "no kill fell inside a write";
  }

  // The next request finds the database sound, rolled back where needed.
  CgiResult month = RunCgi(board.program(), GetEnv("month=199807"));
  ASSERT_EQ(StatusOf(month.output), "200 OK");
  ASSERT_TRUE(IsCompletePage(month.output));
  EXPECT_EQ(IntegrityCheck(board.database()), "ok");

  std::map<std::string, StoredRow> stored;
  for (const StoredRow& row : ReadRows(board.database())) {
    EXPECT_TRUE(stored.emplace(row.date, row).second) << "two rows for " << row.date;
  }
  std::map<int, std::string> cells = MonthCells(month.output);
  for (int day = 1; day <= 28; ++day) {
    // The text of the last confirmed save, or of an unconfirmed one after it.
    std::vector<std::string> possible{""};
    for (const Attempt& a : history[day]) {
      if (a.page_sent) possible.clear();
      possible.push_back(a.text);
    }
    auto row = stored.find(DayKey("199807", day));
    const std::string final_text = row != stored.end() && row->second.caldata ? *row->second.caldata : "";
    EXPECT_NE(std::find(possible.begin(), possible.end(), final_text), possible.end())
        << "day " << day << " holds \"" << final_text.substr(0, 40) << "\"";
    EXPECT_EQ(cells[day], final_text.empty() ? "<BR>" : final_text) << "day " << day;
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, Crash, testing::Values(CrashCase{1, 200}, CrashCase{4, 50}),
                         [](const testing::TestParamInfo<CrashCase>& test) {
                           return std::to_string(test.param.workers) + "At" + "Once";
                         });

}  // namespace
