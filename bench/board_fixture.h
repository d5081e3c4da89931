// The boards the benchmark measures: a directory holding a copy of
// calendar.cgi and its database, seeded with one month (July 1998, an entry
// every day) or a hundred years (1901-2000, 36,525 entries), and the floor
// program: a static C program writing one fixed page.
#pragma once

#include <string>
#include <vector>

// One request to a board page.
struct PageRequest {
  std::string name;   // "month", "editor", "save"
  std::string query;  // QUERY_STRING
  std::string body;   // url-encoded CP932 form data; a POST when not empty
};

PageRequest MonthPageRequest();   // month=199807
PageRequest EmptyMonthRequest();  // month=200108: no entry on either board
PageRequest EditorRequest();      // date=19980720.dat
// hidden=19980720.dat&S1=...&B2=...: the day's seeded entry, or with
// changed a slightly different text.
PageRequest SaveRequest(bool changed = false);

// The environment a web server gives a CGI program for request.
std::vector<std::string> CgiEnvironment(const PageRequest& request);

// Creates dir (fresh) with a copy of the program at cgi_path.
void MakeBoard(const std::string& dir, const std::string& cgi_path);

// Saves an entry for every day of July 1998 through the program's own form.
void SeedOneMonth(const std::string& dir);

// Adds an entry for every day of 1901-2000 to the program's database; July
// 1998 gets the same entries as SeedOneMonth.
void SeedHundredYears(const std::string& dir);

// Writes dir/floor.c holding page and compiles it with cc -O2 -static into
// dir/floor.cgi. Returns the program's path.
std::string BuildFloor(const std::string& dir, const std::string& page, const std::string& cc);

// Runs program for request; throws unless it exits 0 with a "200 OK" page.
std::string FetchPage(const std::string& program, const PageRequest& request);
