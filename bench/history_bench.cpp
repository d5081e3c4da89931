// Measures what keeping the history costs a save: the board's save (which
// records the replaced text) against the same save without the record, both
// as one durable commit on a file on disk, each save on a new connection as
// in a CGI request. Also the database's growth per save.
//
//   history_bench [--saves N] [--rounds N] [--workdir DIR]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/sqlite_handle.h"
#include "store/sqlite_store.h"

using namespace calendar;

namespace fs = std::filesystem;

namespace {

struct Options {
  int saves = 200;
  int rounds = 7;
  std::string workdir;
};

// The text of save i: a typical entry of some forty characters, different
// from the day's previous text so that every save changes it.
Text EntryText(int i) {
  return FromUtf8("第" + std::to_string(i) + "回 定例会 午後七時から 公民館二階 会議室にて。持ち物: 筆記用具");
}

Text DayOf(int i) { return FromUtf8("202612" + std::string(i % 31 < 9 ? "0" : "") + std::to_string(i % 31 + 1) + ".dat"); }

// The save as it was before the history: the look-up and the write in one
// write transaction.
void SaveWithoutHistory(const std::string& path, TextView day, TextView text) {
  SqliteDatabase db(path, "bench");
  SqliteStatement find(db, "SELECT rowid, caldata FROM Calendar WHERE \"Date\" = ?1");
  SqliteTransaction transaction(db);
  find.BindText(1, ToUtf8(day));
  const bool found = find.Step();
  const long long rowid = found ? find.ColumnInt64(0) : 0;
  find.Reset();
  if (found) {
    SqliteStatement update(db, "UPDATE Calendar SET caldata = ?2 WHERE rowid = ?1");
    update.BindInt64(1, rowid);
    update.BindText(2, ToUtf8(text));
    update.Step();
  } else {
    SqliteStatement insert(db, "INSERT INTO Calendar (\"Date\", caldata) VALUES (?1, ?2)");
    insert.BindText(1, ToUtf8(day));
    insert.BindText(2, ToUtf8(text));
    insert.Step();
  }
  transaction.Commit();
}

void SaveWithHistory(const std::string& path, TextView day, TextView text) {
  OpenSqliteStore(path, "bench")->SaveDay(day, text, {1797123600, FromUtf8("192.0.2.1"), Text()});
}

struct Run {
  double microseconds_per_save;  // elapsed
  double cpu_microseconds_per_save;  // user and system time of this process
  long long bytes;
};

double CpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A fresh database, its table made and every day of the month given a first
// entry, then options.saves saves through save.
template <typename Save>
Run Measure(const Options& options, const std::string& path, Save save) {
  fs::remove(path);
  fs::remove(path + "-journal");
  {
    std::unique_ptr<CalendarStore> store = OpenSqliteStore(path, "bench");
    std::vector<DayRow> month;
    for (int i = 0; i < 31; ++i) month.push_back({ToUtf8(DayOf(i)), "初期"});
    store->WriteRows(month, WriteRule::kIntoEmpty);
  }
  const double cpu_start = CpuMicroseconds();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < options.saves; ++i) save(path, DayOf(i), EntryText(i));
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count() / options.saves, (CpuMicroseconds() - cpu_start) / options.saves,
          static_cast<long long>(fs::file_size(path))};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: history_bench [--saves N] [--rounds N] [--workdir DIR]\n");
      std::exit(64);
    }
    if (arg == "--saves") options.saves = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--rounds") options.rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--workdir") options.workdir = argv[++i];
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::string dir = options.workdir;
  if (dir.empty()) {
    std::string pattern = (fs::current_path() / "history-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 74;
    dir = pattern;
  }
  std::vector<double> without, with, ratios, cpu_without, cpu_with, cpu_ratios;
  Run plain{}, kept{};
  try {
    // Alternating, so that a change in the machine's load meets both.
    for (int round = 0; round < options.rounds; ++round) {
      plain = Measure(options, dir + "/plain.mdb", SaveWithoutHistory);
      kept = Measure(options, dir + "/history.mdb", SaveWithHistory);
      without.push_back(plain.microseconds_per_save);
      with.push_back(kept.microseconds_per_save);
      ratios.push_back(kept.microseconds_per_save / plain.microseconds_per_save);
      cpu_without.push_back(plain.cpu_microseconds_per_save);
      cpu_with.push_back(kept.cpu_microseconds_per_save);
      cpu_ratios.push_back(kept.cpu_microseconds_per_save / plain.cpu_microseconds_per_save);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "history_bench: %s\n", error.what());
    return 74;
  }
  if (options.workdir.empty()) fs::remove_all(dir);
  const long long entry_bytes = static_cast<long long>(ToUtf8(EntryText(500)).size());
  std::printf("| saves of a %lld-byte entry | without history | with history | ratio |\n", entry_bytes);
  std::printf("|---|---:|---:|---:|\n");
  std::printf("| µs per save (median of %d rounds of %d) | %.0f | %.0f | %.2f |\n", options.rounds, options.saves,
              Median(without), Median(with), Median(ratios));
  std::printf("| CPU µs per save | %.0f | %.0f | %.2f |\n", Median(cpu_without), Median(cpu_with), Median(cpu_ratios));
  std::printf("| database after the saves, bytes | %lld | %lld | |\n", plain.bytes, kept.bytes);
  std::printf("\ngrowth per save with history: %.0f bytes (the replaced text is %lld bytes)\n",
              static_cast<double>(kept.bytes - plain.bytes) / options.saves, entry_bytes);
  return 0;
}
