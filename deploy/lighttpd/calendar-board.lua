-- lighttpd (mod_magnet): no file of the program's directory or the data
-- directory is ever sent, whatever its name (the database, a copy or a note
-- left beside it, the program itself) and whatever URL reaches it (a
-- document root, an alias); and no file named as the board's (the database,
-- its journal and copies: any name holding ".mdb"; the settings file and its
-- copies; the program) is sent from anywhere, a link into those directories
-- included: such a request gets 403. lighttpd's own conditions see only the
-- URL, and the path checked here is the one the URL gives, links unresolved,
-- so both checks are needed. The .conf files attach it to every URL but the
-- program's own, which always run the program and never send a file.
--
-- Debian: copy to /etc/lighttpd/, where 50-calendar-board.conf and
-- 50-calendar-board-fastcgi.conf look for it.
-- Site settings: the directory calendar.cgi is installed in
-- (/usr/lib/cgi-bin) and the data directory (/var/lib/calendar-board).

local closed_dirs = { "/usr/lib/cgi-bin", "/var/lib/calendar-board" }
local closed_names = { ".mdb", "calendar.conf", "calendar.cgi" }

local path = lighty.r.req_attr["physical.path"]
if path == nil then
    return 0
end
for _, dir in ipairs(closed_dirs) do
    if path == dir or path:sub(1, #dir + 1) == dir .. "/" then
        return 403
    end
end
-- Every part of the path: a name of the board's with a path after it too.
for part in path:gmatch("[^/]+") do
    for _, name in ipairs(closed_names) do
        if part:find(name, 1, true) then
            return 403
        end
    end
end
return 0
