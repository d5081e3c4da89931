// Japan's national holidays and the days off the law adds to them, from the
// holiday law's start (1948-07-20) on, computed from its rules as amended
// (Monday holidays, equinox days, substitute holidays, the citizens' holiday
// between two holidays) and the one-off days set by their own laws.
#pragma once

#include <optional>

#include "base/text.h"

namespace calendar {

// The Japanese name of the day off on year-month-day ("元日", "振替休日",
// "国民の休日", ...), or nullopt for a working day and for a date that does
// not exist or lies outside the years 1 to 9999 (base/calendar_date.h); a
// date before 1948-07-20 is never a holiday. The equinox days follow the
// standard formula, defined for 1900 to 2099 (and, for the autumn day, to
// 2150); past it no equinox day is known and none is given. The view
// refers to static storage.
std::optional<TextView> JapaneseHoliday(int year, int month, int day);

}  // namespace calendar
