// calendar.cgi with its clock stopped: at the seconds since the epoch that
// CALENDAR_TEST_NOW holds, else at 2026-01-31T15:00:00Z, the first moment of
// February in Tokyo and still January in UTC, so that tests see a month turn
// in the site's zone, or changes at the times they choose, without waiting.
#include <cstdlib>

#include "base/clock.h"
#include "board/board.h"
#include "gateway/entry.h"

namespace {

class StoppedClock : public calendar::Clock {
 public:
  long long Now() const override {
    const char* now = std::getenv("CALENDAR_TEST_NOW");
    return now ? std::atoll(now) : 1769871600;
  }
};

}  // namespace

int main() {
  StoppedClock clock;
  calendar::Board board(clock);
  return calendar::ServeRequests(board);
}
