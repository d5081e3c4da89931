// Measures the month page's cost per request on each store, spawned as a web
// server spawns a CGI program, in one run: the default static SQLite build
// against the PostgreSQL build on its SQLite file (what loading libpq and its
// libraries costs) and on PostgreSQL, over a Unix socket without a password
// and over loopback TCP with a password. Every figure is the median over the
// rounds of a ratio to the static SQLite board within a round.
//
//   store_bench --sqlite-cgi PATH --socket-url URL --tcp-url URL [--rounds N] [--workdir DIR]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "child_process.h"
#include "store/pg_store.h"
#include "store/sqlite_store.h"

using namespace calendar;

namespace fs = std::filesystem;

namespace {

struct Board {
  std::string name;
  std::string program;
  std::string database_url;  // empty: the SQLite file beside the program
  std::vector<double> ms;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MedianRatio(const Board& a, const Board& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.ms.size(); ++i) ratios.push_back(a.ms[i] / b.ms[i]);
  return Median(ratios);
}

double RunOnce(const Board& board, const PageRequest& request, const std::string& expected) {
  std::vector<std::string> env = CgiEnvironment(request);
  if (!board.database_url.empty()) env.push_back("CALENDAR_DATABASE_URL=" + board.database_url);
  ChildRun run = RunChild(board.program, {}, env, request.body);
  if (run.exit_status != 0 || run.output != expected) {
    throw std::runtime_error(board.name + " answered differently:\n" + run.output.substr(0, 2000));
  }
  return static_cast<double>(run.nanoseconds) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sqlite_cgi, socket_url, tcp_url, workdir = (fs::temp_directory_path() / "calendar-store-bench").string();
  int rounds = 101;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--sqlite-cgi") sqlite_cgi = value;
    else if (option == "--socket-url") socket_url = value;
    else if (option == "--tcp-url") tcp_url = value;
    else if (option == "--rounds") rounds = std::max(10, std::atoi(value.c_str()));
    else if (option == "--workdir") workdir = value;
  }
  if (sqlite_cgi.empty() || socket_url.empty() || tcp_url.empty()) {
    std::cerr << "usage: store_bench --sqlite-cgi PATH --socket-url URL --tcp-url URL [--rounds N] [--workdir DIR]\n";
    return 2;
  }
  try {
    const std::string static_dir = workdir + "/static", dynamic_dir = workdir + "/dynamic";
    MakeBoard(static_dir, sqlite_cgi);
    SeedOneMonth(static_dir);
    MakeBoard(dynamic_dir, CALENDAR_CGI_PATH);
    SeedOneMonth(dynamic_dir);
    // The PostgreSQL database gets the same rows.
    std::vector<DayRow> rows = OpenSqliteStore(static_dir + "/calendar.mdb", "calendar.mdb")->AllRows();
    OpenPostgresStore(socket_url, "store_bench")->WriteRows(rows, WriteRule::kReplaceAll);

    std::vector<Board> boards = {{"static SQLite (default build)", static_dir + "/calendar.cgi", "", {}},
                                 {"SQLite, PostgreSQL build", dynamic_dir + "/calendar.cgi", "", {}},
                                 {"PostgreSQL, Unix socket, peer/trust", dynamic_dir + "/calendar.cgi", socket_url, {}},
                                 {"PostgreSQL, loopback TCP, SCRAM password", dynamic_dir + "/calendar.cgi", tcp_url, {}}};
    const PageRequest month = MonthPageRequest();
    const std::string expected = FetchPage(boards[0].program, month);
    for (int warm = 0; warm < 3; ++warm) {
      for (Board& board : boards) RunOnce(board, month, expected);
    }
    for (int round = 0; round < rounds; ++round) {
      // Each board goes first in turn.
      for (size_t k = 0; k < boards.size(); ++k) {
        Board& board = boards[(k + static_cast<size_t>(round)) % boards.size()];
        board.ms.push_back(RunOnce(board, month, expected));
      }
    }
    std::printf("| month page (31 entries), %d rounds | median ms | × static SQLite |\n|---|---|---|\n", rounds);
    for (const Board& board : boards) {
      std::printf("| %s | %.2f | %.2f |\n", board.name.c_str(), Median(board.ms), MedianRatio(board, boards[0]));
    }
    fs::remove_all(workdir);
  } catch (const std::exception& e) {
    std::cerr << "store_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
