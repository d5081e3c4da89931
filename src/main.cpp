/*
 * Returns AnswerShell's status when it gives one; otherwise serves requests through a board on the
 * system clock.
 */
#include "base/clock.h"
#include "board/board.h"
#include "gateway/entry.h"

int main(int argc, char** argv) {
  if (const auto status = calendar::AnswerShell(argc, argv)) return *status;
  calendar::SystemClock clock;
  calendar::Board board(clock);
  return calendar::ServeRequests(board);
}
