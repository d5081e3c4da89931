// Prints the civil time of a moment in a zone, as the static program sees
// it: "2024-02-01 00:00:00 +32400".
//   civil_time_probe ZONE SECONDS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/failure.h"
#include "site/time_zone.h"

using namespace calendar;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    UseTimeZone(std::string(argv[1]));
    const CivilTime t = CivilTimeAt(std::atoll(argv[2]));
    std::printf("%04d-%02d-%02d %02d:%02d:%02d %+ld\n", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.utc_offset_seconds);
    return 0;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}
