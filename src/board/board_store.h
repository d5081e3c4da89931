// The board's own store.
#pragma once

#include <memory>

#include "store/store.h"

// Opens the board's database: "calendar.mdb" beside the executable, created
// with its table when missing. Throws an internal Failure when it cannot.
std::unique_ptr<CalendarStore> OpenStore();
