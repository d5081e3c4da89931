// Keeps SQLite from following a symbolic link: calendar-admin, run as root,
// must not be led by a link the web server's user put in the data directory.
#pragma once

namespace calendar {

// Makes every SQLite file this process opens refuse a path that holds a
// symbolic link, its journals included. Call once, before any database is
// opened.
void RefuseLinksInSqlite();

}  // namespace calendar
