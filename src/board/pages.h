// The board's three pages. Each writes a complete response for the current
// request over store.
#pragma once

#include <functional>

#include "gateway/text.h"
#include "store/store.h"

// The month page of month_key (six digits; months outside 1-12 roll into
// neighbouring years; a month outside 0001-01 to 9999-12 shows the current
// month). Reads the store before it writes its first line.
void ShowMonth(TextView month_key, CalendarStore& store);

// The editor of the day day_key (a DayKey): its entry in a form that posts it
// back under the field "hidden".
void ShowDayEditor(TextView day_key, CalendarStore& store);

// Stores the posted "S1" text for day_key in the store that store opens,
// recording the replaced text with the client's address and login name, then
// shows the day's month. A text over the site's limit of characters is
// refused (cause kTooLarge) before the store is opened.
void SaveDayEntry(TextView day_key, const std::function<CalendarStore&()>& store);

// The month shown when none is asked for: the local date's month.
Text CurrentMonthKey();
