#include "base/clock.h"
#include "board/board.h"
#include "gateway/entry.h"

int main() {
  calendar::SystemClock clock;
  calendar::Board board(clock);
  return calendar::ServeRequests(board);
}
