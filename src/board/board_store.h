// The board's own store.
#pragma once

#include <memory>

#include "store/store.h"

// Opens the board's database: the PostgreSQL database the server setting
// CALENDAR_DATABASE_URL names when the web server sets it (an internal
// Failure when the build has no PostgreSQL store: never the SQLite file
// instead), otherwise "calendar.mdb" beside the executable, created with its
// table when missing. Throws an internal Failure when it cannot.
std::unique_ptr<CalendarStore> OpenStore();
