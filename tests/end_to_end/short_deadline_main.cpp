// calendar.cgi with a FastCGI deadline of two seconds, so that the tests of
// slow peers end soon.
#include <chrono>

#include "board/board.h"
#include "base/clock.h"
#include "gateway/entry.h"

using namespace calendar;

int main() {
  SystemClock clock;
  Board board(clock);
  return ServeRequests(board, std::chrono::seconds(2));
}
