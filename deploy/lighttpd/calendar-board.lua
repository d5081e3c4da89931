-- lighttpd (mod_magnet): no file of the program's directory or the data
-- directory is ever sent, whatever its name (the database, a copy or a note
-- left beside it, the program itself) and whatever reaches it (a document
-- root, an alias, a link in its directory): such a request gets 403.
-- lighttpd's own conditions see only the URL, so this check runs on the file
-- each request leads to. The .conf files attach it to every URL but the
-- program's own, which always run the program and never send a file.
--
-- Debian: copy to /etc/lighttpd/, where 50-calendar-board.conf and
-- 50-calendar-board-fastcgi.conf look for it.
-- Site settings: the directory calendar.cgi is installed in
-- (/usr/lib/cgi-bin) and the data directory (/var/lib/calendar-board).

local closed_dirs = { "/usr/lib/cgi-bin", "/var/lib/calendar-board" }

local path = lighty.r.req_attr["physical.path"]
if path == nil then
    return 0
end
for _, dir in ipairs(closed_dirs) do
    if path == dir or path:sub(1, #dir + 1) == dir .. "/" then
        return 403
    end
end
return 0
