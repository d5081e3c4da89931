// Prints the site settings compiled into the board, each followed by a NUL
// byte, so a test can compare them with the values given to CMake.
#include <cstdio>
#include <initializer_list>

#include "site_settings.h"

using namespace calendar;

int main() {
  for (const char* text : {kWebmasterAddress, kMaintainerAddress, kMaintainerName, kGeneratorAddress}) {
    std::fputs(text, stdout);
    std::fputc('\0', stdout);
  }
  return 0;
}
