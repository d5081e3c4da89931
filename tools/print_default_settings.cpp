// Writes a settings file that changes nothing: every key of calendar.conf,
// commented out at the build's default, under a few lines saying how the
// board reads it. scripts/serve.sh puts one beside the program it serves.
#include <cstdio>

#include "site/settings_file.h"

int main() {
  std::fputs(
      "# calendar.conf: the board's site settings, read on each request from the\n"
      "# file beside calendar.cgi. \"key = value\" lines in UTF-8; a key left out or\n"
      "# commented out keeps the default shown. time_zone (an IANA name such as\n"
      "# Asia/Tokyo) and database (an SQLite path) have none: the server's local\n"
      "# time, and calendar.mdb beside the program. Every key: calendar.conf(5).\n\n",
      stdout);
  std::fputs(calendar::CommentedDefaults().c_str(), stdout);
  return 0;
}
