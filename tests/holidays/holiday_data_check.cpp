// Compares the computed Japanese holidays with an independent list, day by
// day over every year the list covers: each listed day must be found with
// its name, and no day the list leaves out may be computed.
//   holiday_data_check HOLIDAYS_JS
// HOLIDAYS_JS is lib/holidays.js of npm's @holiday-jp/holiday_jp: entries
// of the form  date: "1970-01-01", ... name: "元日".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "base/text.h"
#include "site/japanese_holidays.h"

using namespace calendar;

namespace {

// The list writes some names its own way; these are the law's.
std::string LawName(const std::string& date, const std::string& name) {
  static const std::string kSubstitute = " 振替休日";
  if (name.size() > kSubstitute.size() && name.ends_with(kSubstitute)) return "振替休日";
  if (name == "休日") return "国民の休日";
  if (name == "休日（祝日扱い）" && date == "2019-05-01") return "即位の日";
  if (name == "休日（祝日扱い）" && date == "2019-10-22") return "即位礼正殿の儀";
  if (name == "体育の日（スポーツの日）") return "体育の日";  // its new name counts from 2020
  return name;
}

std::string DateText(const std::chrono::year_month_day& ymd) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: holiday_data_check HOLIDAYS_JS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  const std::string text = source.str();

  std::map<std::string, std::string> listed;
  const std::regex entry(R"re(date:\s*"(\d{4}-\d{2}-\d{2})"[^}]*?name:\s*"([^"]*)")re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
    listed[(*it)[1]] = LawName((*it)[1], (*it)[2]);
  if (listed.size() < 1000) {
    std::fprintf(stderr, "not ok - %s holds %zu holidays; not the expected list\n", argv[1], listed.size());
    return 1;
  }

  const int first_year = std::stoi(listed.begin()->first.substr(0, 4));
  const int last_year = std::stoi(listed.rbegin()->first.substr(0, 4));
  using namespace std::chrono;
  int mismatches = 0;
  long days = 0;
  for (sys_days day = year{first_year} / January / 1; day <= sys_days{year{last_year} / December / 31};
       day += std::chrono::days{1}) {
    const year_month_day ymd{day};
    const std::string date = DateText(ymd);
    const auto computed = JapaneseHoliday(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                                          static_cast<int>(unsigned(ymd.day())));
    const std::string mine = computed ? ToUtf8(*computed) : "-";
    const auto found = listed.find(date);
    const std::string theirs = found == listed.end() ? "-" : found->second;
    ++days;
    if (mine != theirs) {
      std::printf("not ok - %s: computed %s, listed %s\n", date.c_str(), mine.c_str(), theirs.c_str());
      ++mismatches;
    }
  }
  std::printf("%s - %ld days from %d to %d, %zu holidays listed, %d differ\n", mismatches ? "not ok" : "ok", days,
              first_year, last_year, listed.size(), mismatches);
  return mismatches ? 1 : 0;
}
