// The board as the gateway's request handler: routes each request to one of
// its pages, over the store it keeps for the process.
#pragma once

#include "board/board_store.h"
#include "gateway/request_path.h"

class Board : public RequestHandler {
 public:
  // Routes request by the first field that holds a key of the right shape.
  // A request that fails after using the store closes it, so that nothing it
  // began reaches the next request.
  void Handle(RequestContext& request) override;

 private:
  void Route(const RequestContext& request);

  BoardStore store_;
  bool store_used_ = false;
};
