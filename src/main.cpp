#include "board/board.h"
#include "gateway/clock.h"
#include "gateway/entry.h"

int main() {
  SystemClock clock;
  Board board(clock);
  return ServeRequests(board);
}
