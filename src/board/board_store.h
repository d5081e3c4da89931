// The board's own store: "calendar.mdb" beside the executable, created with
// its table when missing. Opened on first use and kept for the process, so
// that a FastCGI process opens it and checks its schema once, not per request.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "store/store.h"

class BoardStore {
 public:
  // The open store. Opens it when it is not open, or when the file at its
  // path is no longer the one open (replaced or removed by a restore), so
  // that every request sees the file a fresh process would. Throws an
  // internal Failure when it cannot.
  CalendarStore& Get();

  // Closes the store, rolling back whatever a failed request left unfinished
  // in it; the next Get opens it afresh.
  void Close();

 private:
  std::unique_ptr<CalendarStore> store_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};
