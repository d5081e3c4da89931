#include "board/board.h"
#include "gateway/entry.h"

int main() {
  Board board;
  return ServeRequests(board);
}
