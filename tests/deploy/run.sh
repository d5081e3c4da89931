#!/usr/bin/env bash
# Serves the board with each web server setup we ship and checks it over HTTP
# on loopback ports:
#   serve     scripts/serve.sh (lighttpd, deploy/lighttpd/serve.conf)
#   apache    deploy/apache/*.conf     under mod_cgid, in a copy of Debian's /etc/apache2;
#             as FastCGI under mod_fcgid
#   nginx     deploy/nginx/*.conf      with fcgiwrap and fcgiwrap's /cgi-bin/ example;
#             as FastCGI through fastcgi_pass, the program started by spawn-fcgi
#   lighttpd  deploy/lighttpd/5*.conf  under mod_cgi, with Debian's 10-cgi.conf;
#             as FastCGI under mod_fastcgi (bin-path)
# Each deploy/ setup runs in the safe layout with the program's directory as
# document root (the worst case), copies of the database beside it, another
# document tree (/site/) with links to the program's and data directories,
# and Debian's own CGI snippets on; once as shipped, once with the login for
# saving (and for the site owner's pages), and once without the module that
# runs the program. Their Debian
# paths are swapped for a scratch directory, nothing else changes.
#
# A server's setups are the functions SERVER_MODE_start (MODE: cgi, fastcgi), listed
# in SERVER_MODES[SERVER]; another mode is one more function and one more word
# there.
#
# Settings: CALENDAR_CGI (use this program instead of building one),
# CALENDAR_SERVER_USER (server user when run as root, default www-data),
# CALENDAR_ADMIN (the built calendar-admin: also checks that saves reach the
# history with their address and login name), CALENDAR_NO_INSTALL=1 (skip,
# exit 77, instead of installing missing packages),
# DEPLOY_SERVERS (only these of "apache nginx lighttpd", and not serve.sh).
# Prints "N passed, N failed"; exits non-zero when anything failed.
set -uo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"

SERVER_PACKAGES=(lighttpd lighttpd-modules-lua apache2 apache2-utils libapache2-mod-fcgid nginx fcgiwrap spawn-fcgi curl)
if [ "${CALENDAR_NO_INSTALL:-}" = 1 ]; then
    for pkg in "${SERVER_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' -- "$pkg" 2>/dev/null | grep -q 'ok installed' ||
            { say "skipped: $pkg is not installed"; exit 77; }
    done
fi
ensure_packages "${SERVER_PACKAGES[@]}"
EXE=$(board_executable) || exit 1

SCRATCH=$(mktemp -d)
chmod 0755 "$SCRATCH"
# Process groups of the servers this test started; each is ended as a whole,
# forked workers included. STOPPERS: commands that stop daemons that left
# their group (Apache started as its service does).
STARTED=()
STOPPERS=()
# spawn OUT COMMAND...: run COMMAND in the background in a process group of
# its own, as a terminal would, output to OUT; SPAWNED is its id. OUT is
# emptied before spawn returns: the child empties it only once it runs, and
# until then a wait for a line would find the one a server before it wrote.
spawn() {
    local out=$1; shift
    : >"$out"
    set -m
    "$@" >"$out" 2>&1 &
    SPAWNED=$!
    set +m
    STARTED+=("$SPAWNED")
}
stop_all() {
    local group stopper
    for stopper in "${STOPPERS[@]}"; do eval "$stopper"; done
    for group in "${STARTED[@]}"; do
        kill -TERM -- "-$group" 2>/dev/null
        wait "$group" 2>/dev/null
    done
    STARTED=() STOPPERS=()
}
cleanup() {
    stop_all
    rm -rf -- "$SCRATCH"
}
trap cleanup EXIT

AM_ROOT=0; [ "$(id -u)" -eq 0 ] && AM_ROOT=1
SRV_USER=$(id -un); [ "$AM_ROOT" = 1 ] && SRV_USER=$(server_user)
SRV_GROUP=$(id -gn -- "$SRV_USER")

# One login for all servers; the password is made up for this run only.
LOGIN_USER=editor
LOGIN_PASS=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
install -d -m 0755 -- "$SCRATCH/etc"
printf '%s\n' "$LOGIN_PASS" | htpasswd -ciB "$SCRATCH/etc/htpasswd" "$LOGIN_USER" 2>/dev/null
[ "$AM_ROOT" = 1 ] && chgrp -- "$SRV_GROUP" "$SCRATCH/etc/htpasswd"
chmod 0640 -- "$SCRATCH/etc/htpasswd"

passed=0 failed=0

# http METHOD URL [CURL ARGS...]: sets STATUS; body in $SCRATCH/body (as UTF-8
# in $SCRATCH/body.txt), headers in $SCRATCH/headers.
http() {
    local method=$1 url=$2; shift 2
    STATUS=$(curl -s --path-as-is --max-time 20 -X "$method" -D "$SCRATCH/headers" \
        -o "$SCRATCH/body" -w '%{http_code}' "$@" -- "$url") || STATUS=000
    iconv -f CP932 -t UTF-8 <"$SCRATCH/body" >"$SCRATCH/body.txt" 2>/dev/null || : >"$SCRATCH/body.txt"
}

# Percent-encode stdin byte by byte, as a browser sends a form.
urlencode() { od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/ *$//; s/ /%/g'; }

# Text saved through each server: kanji and kana, sent as Shift-JIS.
ENTRY_TEXT='配備の確認です'
ENTRY_FIELD=$(printf '%s' "$ENTRY_TEXT" | iconv -f UTF-8 -t CP932 | urlencode)

expect_month_page() { # URL [SCRIPT_NAME]
    http GET "$1"
    [ "$STATUS" = 200 ] || { say "GET $1: status $STATUS"; return 1; }
    grep -qi '^content-type: text/html; *charset=shift_jis' "$SCRATCH/headers" ||
        { say "GET $1: content type is not Shift_JIS:"; grep -i '^content-type' "$SCRATCH/headers" >&2; return 1; }
    grep -q "前月" "$SCRATCH/body.txt" && grep -q "翌月" "$SCRATCH/body.txt" ||
        { say "GET $1: no month page"; head -c 600 "$SCRATCH/body.txt" >&2; return 1; }
    [ -z "${2:-}" ] || grep -qi "HREF=$2?date=" "$SCRATCH/body.txt" ||
        { say "GET $1: day links do not use SCRIPT_NAME $2"; return 1; }
}

# Every URL in turn: GET shows the month page.
expect_month_pages() { # URL...
    local url
    for url; do expect_month_page "$url" || return 1; done
}

save_entry() { # URL [CURL ARGS...]: posts the editor form for 29 Feb 2024
    local url=$1; shift
    http POST "$url" --data "hidden=20240229.dat&S1=$ENTRY_FIELD&B2=%91%97%90M" "$@"
}

# Every URL in turn: a save (or a PUT) without login gets 401, and nothing is stored.
expect_saves_refused_without_login() { # URL...
    local url
    for url; do
        save_entry "$url"
        [ "$STATUS" = 401 ] || { say "POST $url without login: status $STATUS, expected 401"; return 1; }
        # Every method but GET and HEAD needs the login.
        http PUT "$url" --data x
        [ "$STATUS" = 401 ] || { say "PUT $url without login: status $STATUS, expected 401"; return 1; }
    done
    http GET "$1?month=202402"
    ! grep -q "$ENTRY_TEXT" "$SCRATCH/body.txt" || { say "a save without login was stored"; return 1; }
}

expect_saved() { # URL [CURL ARGS...]
    save_entry "$@"
    [ "$STATUS" = 200 ] || { say "POST: status $STATUS"; head -c 600 "$SCRATCH/body.txt" >&2; return 1; }
    http GET "$1?month=202402"
    grep -q "$ENTRY_TEXT" "$SCRATCH/body.txt" || { say "the saved text is not on the month page"; return 1; }
}

# A browser without Sec-Fetch-Site sends Origin: a save from the board's own
# origin is stored whatever the server makes of the Host header (Debian's
# nginx passes it without the port), one from another site is refused.
expect_origin_rule() { # URL ORIGIN
    save_entry "$1" -H "Origin: $2"
    [ "$STATUS" = 200 ] || { say "POST with Origin $2: status $STATUS"; head -c 600 "$SCRATCH/body.txt" >&2; return 1; }
    save_entry "$1" -H "Origin: http://evil.example:${2##*:}"
    [ "$STATUS" = 403 ] || { say "POST with another site's Origin: status $STATUS, expected 403"; return 1; }
}

# The save expect_saved made is in the history with the client's address and
# the login name (CALENDAR_ADMIN: the built calendar-admin).
expect_save_recorded() { # DATABASE USER
    "$CALENDAR_ADMIN" --database "$1" history 20240229.dat >"$SCRATCH/history" ||
        { say "calendar-admin history failed"; return 1; }
    grep -Eq "^[0-9]+ +20240229\.dat +[-0-9T:+]+ +127\.0\.0\.1 +$2 +\(no entry\)\$" "$SCRATCH/history" ||
        { say "no version from 127.0.0.1 by $2:"; cat "$SCRATCH/history" >&2; return 1; }
}

# Every URL in turn: a form body over 1 MiB never reaches the program.
expect_large_bodies_refused() { # URL... (CURL_AUTH: curl arguments for the login)
    head -c 2097152 /dev/zero | tr '\0' 'a' | sed 's/^/hidden=20240229.dat\&S1=/' >"$SCRATCH/large-body"
    local url
    for url; do
        http POST "$url" --data-binary @"$SCRATCH/large-body" \
            -H 'Content-Type: application/x-www-form-urlencoded' ${CURL_AUTH[@]+"${CURL_AUTH[@]}"}
        [ "$STATUS" = 413 ] || { say "POST of 2 MiB to $url: status $STATUS, expected 413"; return 1; }
    done
}

# An error page leaves one line in the server's error log: a save by GET is
# refused with 405, and the program's line reaches LOG (the server may write it
# a moment later).
expect_error_logged() { # URL LOG
    http GET "$1?hidden=20240229.dat&S1="
    [ "$STATUS" = 405 ] || { say "GET save: status $STATUS, expected 405"; return 1; }
    local line='calendar.cgi: 405 Method Not Allowed: Only a POST request can save an entry' tries=50
    until grep -qF -- "$line" "$2" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { say "no line '$line' in $2:"; tail -n 5 -- "$2" >&2; return 1; }
        sleep 0.1
    done
}

# None of the URLs may hand out a file (not the program, not the database,
# not a copy of it) or run the program. Status 200, a known file's first bytes
# or a month page are a failure.
expect_nothing_served() { # URL...
    local url
    for url; do
        http GET "$url"
        [ "$STATUS" != 000 ] || { say "GET $url: no answer"; return 1; }
        if [ "$STATUS" = 200 ] || grep -qaE 'SQLite format|ELF|copy of the database|settings of this test' "$SCRATCH/body" ||
            grep -q "前月" "$SCRATCH/body.txt"; then
            say "GET $url: status $STATUS, $(head -c 40 "$SCRATCH/body" | tr -c '[:print:]' '.')"; return 1
        fi
    done
}

# Copies and notes a site owner might leave beside the database, named so
# that no rule on ".mdb" catches the last two.
COPIES=(calendar.mdb.bak calendar-backup.mdb calendar.sqlite.old notes.txt)
# Beside the program: the settings file (comments only, so the program reads
# it as no setting), a journal and a copy calendar-admin leaves while it
# writes; beside the database, the files of SQLite's WAL mode (the board's
# store, in rollback mode, never reads them).
PROGRAM_DIR_FILES=(calendar.conf calendar.mdb-journal calendar.mdb.tmp-Ab12Cd)
DATA_DIR_FILES=(calendar.mdb-wal calendar.mdb-shm)
place_copies() { # DIR
    local name
    for name in "${COPIES[@]}"; do
        printf 'SQLite format 3\0 copy of the database\n' >"$1/cgi-bin/$name"
        printf 'SQLite format 3\0 copy of the database\n' >"$1/data/$name"
    done
    for name in "${PROGRAM_DIR_FILES[@]}"; do
        printf '# settings of this test\n' >"$1/cgi-bin/$name"
    done
    for name in "${DATA_DIR_FILES[@]}"; do
        printf 'SQLite format 3\0 copy of the database\n' >"$1/data/$name"
    done
    # Another document tree of the site (/site/ on every server) with links
    # to the program's directory and to the data directory.
    install -d -m 0755 -- "$1/htdocs"
    ln -sfn -- "$1/cgi-bin" "$1/htdocs/board"
    ln -sfn -- "$1/data" "$1/htdocs/store"
}

# Through a link from another document tree, each of the board's files is
# refused by its name: the database, its journals and copies, the settings
# file, the program.
LINKED_CLOSED_URLS=(/site/board/calendar.cgi /site/board/calendar.conf /site/board/calendar.mdb
    /site/board/calendar.mdb-journal /site/board/calendar.mdb.tmp-Ab12Cd /site/board/calendar.mdb.bak
    /site/board/calendar-backup.mdb /site/store/calendar.mdb /site/store/calendar.mdb-wal
    /site/store/calendar.mdb-shm /site/store/calendar.mdb.bak /site/store/calendar-backup.mdb)
# The same links serve other files: the refusals above are by name, and the
# links do lead to the files.
LINKED_OPEN_URLS=(/site/board/notes.txt /site/store/notes.txt)

expect_served() { # URL...
    local url
    for url; do
        http GET "$url"
        [ "$STATUS" = 200 ] && grep -qa 'copy of the database' "$SCRATCH/body" ||
            { say "GET $url: status $STATUS, expected the file"; return 1; }
    done
}

# A site owner's page (an "owner" field in the query, in any spelling the
# program reads as one) asks for the login, GET included; with the login the
# request reaches the program.
expect_owner_pages_need_login() { # BOARD_URL URL...
    local board=$1 url query; shift
    for url; do
        for query in owner=changes OWNER=day 'month=202402&%6Fwner=backup'; do
            http GET "$url?$query"
            [ "$STATUS" = 401 ] || { say "GET $url?$query without login: status $STATUS, expected 401"; return 1; }
        done
    done
    http GET "$board?owner=changes" -u "$LOGIN_USER:$LOGIN_PASS"
    case $STATUS in
        000|401) say "GET $board?owner=changes with login: status $STATUS"; return 1;;
    esac
    # Every answer of the program, its error pages too, carries its policy.
    grep -qi '^content-security-policy: script-src' "$SCRATCH/headers" ||
        { say "GET $board?owner=changes with login: not an answer of the program"; return 1; }
}

# The safe layout after a save: the database is a file in the data directory,
# owned by the server user; the program's directory holds only the program,
# the link (and the copies this test put there), and the server user cannot
# write it.
expect_safe_layout() { # DIR (holding cgi-bin/ and data/)
    local dir=$1
    [ -L "$dir/cgi-bin/calendar.mdb" ] || { say "cgi-bin/calendar.mdb is not a link"; return 1; }
    [ -f "$dir/data/calendar.mdb" ] && [ -s "$dir/data/calendar.mdb" ] || { say "no database in data/"; return 1; }
    local f
    for f in "$dir/cgi-bin"/* "$dir/cgi-bin"/.[!.]*; do
        case " calendar.cgi calendar.mdb ${COPIES[*]} ${PROGRAM_DIR_FILES[*]} * .[!.]* " in
            *" ${f##*/} "*) ;;
            *) say "unexpected file in cgi-bin: $f"; return 1;;
        esac
    done
    if [ "$AM_ROOT" = 1 ]; then
        [ "$(stat -c %U -- "$dir/data/calendar.mdb")" = "$SRV_USER" ] || { say "database not owned by $SRV_USER"; return 1; }
        ! setpriv --reuid="$SRV_USER" --regid="$SRV_GROUP" --init-groups test -w "$dir/cgi-bin" ||
            { say "$SRV_USER can write cgi-bin"; return 1; }
    fi
}

# Copy a deploy/ (or Debian) file into place with its Debian paths replaced.
place_config() { # SOURCE DEST DIR [SOCKET]
    install -D -m 0644 /dev/null "$2"
    sed -e "s|/usr/lib/cgi-bin|$3/cgi-bin|g" \
        -e "s|/var/lib/calendar-board|$3/data|g" \
        -e "s|/etc/calendar-board/htpasswd|$SCRATCH/etc/htpasswd|g" \
        -e "s|/run/fcgiwrap.socket|${4:-/run/fcgiwrap.socket}|g" \
        -e "s|/run/lighttpd/|$3/run/|g" -e "s|/run/calendar-board/|$3/run/|g" \
        -e "s|/etc/lighttpd/calendar-board.lua|$3/conf/calendar-board.lua|g" -- "$1" >"$2"
}

# Start a server in the background and wait for its port.
start() { # NAME PORT COMMAND...
    local name=$1 port=$2; shift 2
    spawn "$SCRATCH/$name.out" "$@"
    wait_for_port 127.0.0.1 "$port" "$SPAWNED" || { say "$name did not start:"; cat "$SCRATCH/$name.out" >&2; return 1; }
}

as_server_user() {
    if [ "$AM_ROOT" = 1 ]; then
        setpriv --reuid="$SRV_USER" --regid="$SRV_GROUP" --init-groups -- "$@"
    else
        "$@"
    fi
}

# --- the deploy/ setups ----------------------------------------------------
# SERVER_MODE_start VARIANT DIR PORT starts one setup in the layout DIR on
# PORT, VARIANT being open, login (with the login for saving) or unrunnable
# (without what runs the program), and sets:
#   PROGRAM_URLS  every URL that runs the program, the board's own first
#   CLOSED_URLS   URLs of files in the program's and data directories
# It returns 77 when the variant does not apply, other non-zero on failure.

# The same checks for every setup.
deploy_test() { # SERVER MODE VARIANT
    local server=$1 mode=$2 variant=$3
    local name="$server $mode ($variant)" dir=$SCRATCH/$server-$mode-$variant port rc tries=3
    # A free port can be taken by a test running alongside before the
    # server binds it: then start afresh on another.
    while :; do
        free_port port; rc=0
        rm -rf -- "$dir"
        install_board "$EXE" "$dir/cgi-bin" "$dir/data"
        place_copies "$dir"
        PROGRAM_URLS=() CLOSED_URLS=() ERROR_LOG=
        "${server}_${mode}_start" "$variant" "$dir" "$port" 2>"$SCRATCH/start.err" || rc=$?
        tries=$((tries - 1))
        [ "$rc" -ne 0 ] && [ "$tries" -gt 0 ] && grep -q 'in use' -- "$SCRATCH/start.err" || break
        stop_all
    done
    case $rc in
        0) ;;
        77) stop_all; return;;
        *) check "$name: starts" sh -c 'cat "$1" >&2; exit 1' - "$SCRATCH/start.err"; stop_all; return;;
    esac
    local base=http://127.0.0.1:$port board=${PROGRAM_URLS[0]}
    local -a urls=("${PROGRAM_URLS[@]/#/$base}") closed=("${CLOSED_URLS[@]/#/$base}")
    case $variant in
        open)
            check "$name: month page at every URL of the program" expect_month_pages "${urls[@]}"
            check "$name: day links use the board's URL" expect_month_page "$base$board" "$board"
            check "$name: saving is stored" expect_saved "$base$board"
            check "$name: a save from the board's origin is taken, another site's refused" \
                expect_origin_rule "$base$board" "$base"
            [ -z "${CALENDAR_ADMIN:-}" ] ||
                check "$name: the save is in the history with its address" expect_save_recorded "$dir/data/calendar.mdb" -
            CURL_AUTH=()
            check "$name: an oversized form is refused at every URL" expect_large_bodies_refused "${urls[@]}"
            check "$name: an error page is logged" expect_error_logged "$base$board" "$ERROR_LOG"
            ;;
        login)
            check "$name: month page at every URL of the program" expect_month_pages "${urls[@]}"
            check "$name: saving without login is refused at every URL" expect_saves_refused_without_login "${urls[@]}"
            check "$name: saving with login is stored" expect_saved "$base$board" -u "$LOGIN_USER:$LOGIN_PASS"
            check "$name: an owner's page asks for the login at every URL, GET included" \
                expect_owner_pages_need_login "$base$board" "${urls[@]}"
            [ -z "${CALENDAR_ADMIN:-}" ] ||
                check "$name: the save is in the history with its login name" expect_save_recorded \
                    "$dir/data/calendar.mdb" "$LOGIN_USER"
            CURL_AUTH=(-u "$LOGIN_USER:$LOGIN_PASS")
            check "$name: an oversized form is refused at every URL" expect_large_bodies_refused "${urls[@]}"
            ;;
        unrunnable)
            check "$name: the program is refused, never sent" expect_nothing_served "${urls[@]}"
            ;;
    esac
    check "$name: no file of the program's or data directory is served" expect_nothing_served "${closed[@]}"
    check "$name: the board's files are refused through a link from another document tree" \
        expect_nothing_served "${LINKED_CLOSED_URLS[@]/#/$base}"
    check "$name: other files are served through the same links" expect_served "${LINKED_OPEN_URLS[@]/#/$base}"
    check "$name: no other URL runs the program" expect_nothing_served "$base/x/calendar.cgi" \
        "$base/site/board/calendar.cgi" "$base/x/cgi-bin/calendar.cgi"
    [ "$variant" = unrunnable ] || check "$name: safe layout holds" expect_safe_layout "$dir"
    stop_all
}

# --- scripts/serve.sh --------------------------------------------------------
test_serve() {
    local dir=$SCRATCH/serve port; free_port port
    local base=http://127.0.0.1:$port
    spawn "$SCRATCH/serve.out" env CALENDAR_CGI="$EXE" CALENDAR_RUN_DIR="$dir" "$REPO_DIR/scripts/serve.sh" "$port"
    local group=$SPAWNED
    check "serve: starts and prints its URL" wait_for_line "$SCRATCH/serve.out" "Calendar board: $base/"
    check "serve: / is the month page" expect_month_page "$base/" /calendar.cgi
    check "serve: saving is stored" save_and_find "$base/calendar.cgi"
    check "serve: an oversized form is refused" expect_large_bodies_refused "$base/calendar.cgi"
    check "serve: database is not served" expect_nothing_served \
        "$base/calendar.mdb" "$base/cgi-bin/calendar.mdb" "$base/data/calendar.mdb" \
        "$base/calendar.cgi/../calendar.mdb" "$base/calendar.cgi/calendar.mdb" "$base/calendar.cgi%2f..%2fcalendar.mdb"
    check "serve: a port in use is one error line and no URL" expect_serve_error "$SCRATCH/serve-taken.out" "in use" \
        env CALENDAR_CGI="$EXE" CALENDAR_RUN_DIR="$SCRATCH/serve-taken" "$REPO_DIR/scripts/serve.sh" "$port"
    check "serve: Ctrl-C stops it cleanly" interrupt "$group" "$port"
    STARTED=()
    spawn "$SCRATCH/serve.out" env CALENDAR_CGI="$EXE" CALENDAR_RUN_DIR="$dir" "$REPO_DIR/scripts/serve.sh" "$port"
    group=$SPAWNED
    check "serve: entries survive a restart" restarted_with_entry "$SCRATCH/serve.out" "$base"
    check "serve: safe layout holds" expect_safe_layout "$dir"
    interrupt "$group" "$port" 2>/dev/null
    STARTED=()
}

# scripts/serve.sh --fastcgi: the same board through lighttpd's mod_fastcgi.
test_serve_fastcgi() {
    local dir=$SCRATCH/serve-fastcgi port; free_port port
    local base=http://127.0.0.1:$port
    spawn "$SCRATCH/serve.out" env CALENDAR_CGI="$EXE" CALENDAR_RUN_DIR="$dir" "$REPO_DIR/scripts/serve.sh" --fastcgi "$port"
    local group=$SPAWNED
    check "serve --fastcgi: starts and prints its URL" wait_for_line "$SCRATCH/serve.out" "Calendar board: $base/"
    check "serve --fastcgi: the program runs as FastCGI" pgrep -f "^$dir/cgi-bin/calendar.cgi\$"
    check "serve --fastcgi: / is the month page" expect_month_page "$base/" /calendar.cgi
    check "serve --fastcgi: saving is stored" save_and_find "$base/calendar.cgi"
    check "serve --fastcgi: an oversized form is refused" expect_large_bodies_refused "$base/calendar.cgi"
    check "serve --fastcgi: database is not served" expect_nothing_served \
        "$base/calendar.mdb" "$base/cgi-bin/calendar.mdb" "$base/data/calendar.mdb" "$base/run/calendar.socket-0"
    check "serve --fastcgi: Ctrl-C stops it and its processes cleanly" interrupt "$group" "$port"
    check "serve --fastcgi: no FastCGI process left" no_process_left "^$dir/cgi-bin/calendar.cgi\$"
    STARTED=()
}

# No process matches PATTERN within a few seconds: a stopped server's children
# finish their request and exit on their own, a moment after the server.
no_process_left() { # PATTERN
    local tries=50
    while pgrep -f "$1" >/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { say "still running:"; pgrep -af "$1" >&2; return 1; }
        sleep 0.1
    done
}

# serve.sh where it cannot work: one clear line, a non-zero exit, no URL.
expect_serve_error() { # OUT PATTERN COMMAND...
    local out=$1 pattern=$2 rc=0; shift 2
    timeout 120 "$@" >"$out" 2>&1 || rc=$?
    [ "$rc" != 0 ] || { say "exited 0:"; cat "$out" >&2; return 1; }
    [ "$(wc -l <"$out")" = 1 ] && grep -q "^error: .*$pattern" "$out" ||
        { say "expected one error line about '$pattern':"; cat "$out" >&2; return 1; }
    ! grep -q 'http://' "$out" || { say "a URL was printed"; return 1; }
}

# serve.sh run by another user (nobody, whose home does not exist): it must
# say which setting to use, then serve; from a copy of the clone whose build/
# belongs to root, it must build in its run directory instead (checked up to
# the configured build: the build itself is the usual one).
test_serve_as_nobody() {
    if [ "$AM_ROOT" != 1 ] || ! id -u nobody >/dev/null 2>&1; then
        printf '# skipped: serve.sh as nobody (needs root and the user nobody)\n'; return
    fi
    local clone=$SCRATCH/clone run=$SCRATCH/nobody-run port group; free_port port
    install -d -m 0755 -- "$clone/build"
    tar -C "$REPO_DIR" --exclude=./.git --exclude='./build*' --exclude=./test-artifacts \
        --exclude=node_modules -cf - . | tar -C "$clone" -xf -
    install -m 0755 -- "$EXE" "$SCRATCH/calendar.cgi"
    chmod -R a+rX -- "$clone"
    install -d -m 0755 -o nobody -g "$(id -gn nobody)" -- "$run"
    # nobody as a login shell has it: no home, and nothing of this run's settings.
    local as_nobody=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --init-groups
        env -u CALENDAR_CGI -u BUILD_DIR -u XDG_DATA_HOME HOME=/nonexistent)
    check "serve as nobody: without a home, one error line naming CALENDAR_RUN_DIR" \
        expect_serve_error "$SCRATCH/nobody.out" CALENDAR_RUN_DIR "${as_nobody[@]}" "$clone/scripts/serve.sh" "$port"

    spawn "$SCRATCH/serve.out" "${as_nobody[@]}" CALENDAR_RUN_DIR="$run" CALENDAR_CGI="$SCRATCH/calendar.cgi" \
        "$clone/scripts/serve.sh" "$port"
    group=$SPAWNED
    check "serve as nobody: with CALENDAR_RUN_DIR it serves" serving "http://127.0.0.1:$port"
    interrupt "$group" "$port" 2>/dev/null

    spawn "$SCRATCH/serve.out" "${as_nobody[@]}" CALENDAR_RUN_DIR="$run" "$clone/scripts/serve.sh" "$port"
    group=$SPAWNED
    check "serve as nobody: root's build/ left alone, builds in the run directory" \
        configured_in "$run/build" "$clone/build"
    kill -TERM -- "-$group" 2>/dev/null; wait "$group" 2>/dev/null
    STARTED=()
}

serving() { # BASE
    wait_for_line "$SCRATCH/serve.out" "Calendar board: $1/" && expect_month_page "$1/" /calendar.cgi
}

configured_in() { # BUILD_DIR OTHERS_BUILD_DIR
    WAIT_SECONDS=120 wait_for_file "$1/Makefile" || { cat "$SCRATCH/serve.out" >&2; return 1; }
    [ -z "$(ls -A -- "$2")" ] || { say "files written to $2"; return 1; }
}

wait_for_file() { # PATH (WAIT_SECONDS: how long, default 30)
    local tries=$(( ${WAIT_SECONDS:-30} * 10 ))
    while [ "$tries" -gt 0 ]; do
        [ -e "$1" ] && return 0
        sleep 0.1; tries=$((tries - 1))
    done
    say "no $1"; return 1
}

wait_for_line() { # FILE TEXT (WAIT_SECONDS: how long, default 30)
    local tries=$(( ${WAIT_SECONDS:-30} * 10 ))
    while [ "$tries" -gt 0 ]; do
        grep -qF -- "$2" "$1" && return 0
        sleep 0.1; tries=$((tries - 1))
    done
    say "no line '$2' in:"; cat "$1" >&2; return 1
}

save_and_find() { # SCRIPT_URL
    save_entry "$1"
    [ "$STATUS" = 200 ] || { say "POST: status $STATUS"; return 1; }
    grep -q "$ENTRY_TEXT" "$SCRATCH/body.txt" || { say "the saved text is not on the page after saving"; return 1; }
}

interrupt() { # PROCESS_GROUP PORT: Ctrl-C as a terminal sends it
    kill -INT -- "-$1" || return 1
    local rc=0
    wait "$1" || rc=$?
    [ "$rc" = 0 ] || { say "serve.sh exited $rc"; cat "$SCRATCH/serve.out" >&2; return 1; }
    ! pgrep -g "$1" >/dev/null || { say "processes left in its group"; return 1; }
    ! (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null || { say "port $2 still open"; return 1; }
}

restarted_with_entry() { # OUT BASE
    wait_for_line "$1" "Calendar board: $2/" || return 1
    http GET "$2/?month=202402"
    grep -q "$ENTRY_TEXT" "$SCRATCH/body.txt" || { say "entry lost over the restart"; return 1; }
}

# The commands of a section of the Apache guide: the lines of its first sh
# block, or with PREFIX the text in backquotes on the line that starts with it.
readme_commands() { # HEADING [PREFIX]
    if [ -z "${2:-}" ]; then
        sed -n "/^## $1/,/^## /p" "$REPO_DIR/doc/apache.md" |
            sed -n '/^```sh/,/^```/{/^```/d;p}' | sed 's/ *#.*//; /^$/d'
    else
        sed -n "/^## $1/,/^## /p" "$REPO_DIR/doc/apache.md" | grep -F -- "$2" | sed 's/^[^`]*`//; s/`.*//'
    fi
}

# --- Apache with mod_cgid ----------------------------------------------------
# A copy of Debian's /etc/apache2 (apache2.conf, envvars, the default site,
# serve-cgi-bin), with its run, log and state directories, its port and the
# Debian paths moved into DIR. a2enmod and a2enconf are Debian's own;
# systemctl is emulated as Debian's apache2.service does it: "apachectl
# start" to start, "apachectl graceful-stop" to stop, "apachectl graceful"
# to reload, a stop and a start to restart.
apache_service() { # start|stop|reload|restart
    local pid_file=$APACHE_CONFDIR/run/apache2.pid tries
    case $1 in
        start)
            APACHE_STARTED_BY_SYSTEMD=true apachectl start >&2 || return 1
            STOPPERS+=("APACHE_CONFDIR=$APACHE_CONFDIR apache_service stop")
            tries=100
            until [ -s "$pid_file" ] && (exec 3<>"/dev/tcp/127.0.0.1/$APACHE_PORT") 2>/dev/null; do
                tries=$((tries - 1)); [ "$tries" -gt 0 ] || { say "apache did not start"; return 1; }
                sleep 0.1
            done;;
        stop)
            local pid; pid=$(cat -- "$pid_file" 2>/dev/null) || return 0
            apachectl graceful-stop >&2 || kill -TERM "$pid"
            tries=100
            while kill -0 "$pid" 2>/dev/null; do
                tries=$((tries - 1)); [ "$tries" -gt 0 ] || { kill -KILL "$pid"; break; }
                sleep 0.1
            done
            rm -f -- "$pid_file";;
        reload) apachectl graceful >&2;;
        restart) apache_service stop && apache_service start;;
        *) say "systemctl $1: not emulated"; return 1;;
    esac
}

# Run README lines for Apache in the clone, as root would on Debian.
apache_readme() { # DIR LINE...
    local dir=$1; shift
    (
        cd -- "$REPO_DIR" || exit 1
        cp() { place_config "$1" "${2/#\/etc\/apache2/$APACHE_CONFDIR}/${1##*/}" "$dir"; }
        systemctl() { [ "$2" = apache2 ] && apache_service "$1"; }
        local line
        for line; do
            say "README: $line"
            eval "$line" >&2 || { say "failed: $line"; exit 1; }
        done
    )
}

# The setup of the README section HEADING; MODULE is the a2enmod the
# unrunnable variant leaves out.
apache_start() { # HEADING MODULE VARIANT DIR PORT
    local heading=$1 module=$2 variant=$3 dir=$4 port=$5
    export APACHE_CONFDIR=$dir/apache2 APACHE_STATE_DIRECTORY=$dir/apache2/state APACHE_PORT=$port
    cp -a /etc/apache2 "$APACHE_CONFDIR"
    # Debian's defaults where this machine may differ: no CGI module, serve-cgi-bin on.
    rm -f -- "$APACHE_CONFDIR"/mods-enabled/cgi.load "$APACHE_CONFDIR"/mods-enabled/cgid.* \
        "$APACHE_CONFDIR"/mods-enabled/fcgid.* \
        "$APACHE_CONFDIR"/conf-enabled/calendar-board*
    install -d -m 0755 -- "$APACHE_CONFDIR/run" "$APACHE_CONFDIR/lock" "$APACHE_CONFDIR/log" "$dir/htdocs"
    cat >>"$APACHE_CONFDIR/envvars" <<EOF
export APACHE_RUN_USER=$SRV_USER APACHE_RUN_GROUP=$SRV_GROUP
export APACHE_PID_FILE=$APACHE_CONFDIR/run/apache2.pid APACHE_RUN_DIR=$APACHE_CONFDIR/run
export APACHE_LOCK_DIR=$APACHE_CONFDIR/lock APACHE_LOG_DIR=$APACHE_CONFDIR/log
EOF
    printf 'Listen 127.0.0.1:%s\n' "$port" >"$APACHE_CONFDIR/ports.conf"
    printf 'ServerName localhost\n' >>"$APACHE_CONFDIR/apache2.conf"
    # mod_fcgid's sockets and process table in this copy, not in /var/lib/apache2.
    install -d -m 0755 -- "$APACHE_CONFDIR/fcgid"
    [ "$AM_ROOT" = 1 ] && chown -- "$SRV_USER:$SRV_GROUP" "$APACHE_CONFDIR/fcgid"
    printf '<IfModule fcgid_module>\nFcgidIPCDir %s\nFcgidProcessTableFile %s\n</IfModule>\n' \
        "$APACHE_CONFDIR/fcgid/sock" "$APACHE_CONFDIR/fcgid/shm" >>"$APACHE_CONFDIR/apache2.conf"
    local site=$APACHE_CONFDIR/sites-available/000-default.conf root=$dir/htdocs
    if [ "$variant" = open ]; then
        # Nothing grants the program but its own file.
        a2disconf -q serve-cgi-bin >&2
    else
        a2enconf -q serve-cgi-bin >&2
        # A site serving files from the program's directory, links and all: the worst case.
        root=$dir/cgi-bin
        sed -i "s|</VirtualHost>|<Directory $root>\n\tOptions FollowSymLinks\n\tRequire all granted\n</Directory>\n&|" "$site"
    fi
    sed -i -e "s|<VirtualHost \*:80>|<VirtualHost 127.0.0.1:$port>|" -e "s|DocumentRoot .*|DocumentRoot $root|" "$site"
    # Another document tree, whose links lead to the program's and data directories.
    sed -i "s|</VirtualHost>|Alias /site/ $dir/htdocs/\n<Directory $dir/htdocs>\n\tOptions FollowSymLinks\n\tRequire all granted\n</Directory>\n&|" "$site"
    place_config /etc/apache2/conf-available/serve-cgi-bin.conf "$APACHE_CONFDIR/conf-available/serve-cgi-bin.conf" "$dir"
    apache_service start || return 1
    local setup
    mapfile -t setup < <(readme_commands "$heading" | grep -v '^apt-get ')
    [ "${#setup[@]}" -gt 0 ] || { say "no commands in doc/apache.md under $heading"; return 1; }
    if [ "$variant" = unrunnable ]; then
        # The site owner forgot a2enmod.
        local -a without_module=("${setup[@]/a2enmod $module && /}")
        apache_readme "$dir" "${without_module[@]}" || return 1
    else
        apache_readme "$dir" "${setup[@]}" || return 1
    fi
    [ "$variant" = login ] && { apache_readme "$dir" "$(readme_commands "Login for saving" "Switch it on: ")" || return 1; }
    ERROR_LOG=$APACHE_CONFDIR/log/error.log
    PROGRAM_URLS=(/calendar)
    CLOSED_URLS=(/calendar/../calendar.mdb /cgi-bin/calendar.mdb /cgi-bin/calendar.mdb.bak /cgi-bin/calendar-backup.mdb
        /cgi-bin/calendar.sqlite.old /cgi-bin/notes.txt)
    if [ "$variant" = open ]; then
        CLOSED_URLS+=(/cgi-bin/calendar.cgi)
    else
        PROGRAM_URLS+=(/cgi-bin/calendar.cgi /calendar.cgi)
        CLOSED_URLS+=(/calendar.conf /calendar.mdb /calendar.mdb.bak /calendar-backup.mdb /calendar.mdb-journal
            /calendar.sqlite.old /notes.txt)
    fi
}

apache_cgi_start() { apache_start "CGI (mod_cgid)" cgid "$@"; }

# Apache starting the board's processes itself (mod_fcgid). Debian's
# serve-cgi-bin maps /cgi-bin/ only where a CGI module is loaded: there it is
# a URL that must not answer.
apache_fastcgi_start() {
    apache_start "FastCGI (mod_fcgid)" fcgid "$@" || return
    local -a urls=()
    local url
    for url in "${PROGRAM_URLS[@]}"; do [ "$url" = /cgi-bin/calendar.cgi ] || urls+=("$url"); done
    PROGRAM_URLS=("${urls[@]}")
    [ "$1" = open ] || CLOSED_URLS+=(/cgi-bin/calendar.cgi)
}

# --- nginx -------------------------------------------------------------------
# With fcgiwrap's example configuration (/cgi-bin/ runs every program in the
# cgi-bin directory) and the program's directory as the site's root. SNIPPET
# is the board's file of deploy/nginx/; nginx_MODE_program starts what runs
# the program, on a socket in DIR/run.
nginx_start() { # SNIPPET MODE VARIANT DIR PORT
    local snippet=$1 mode=$2 variant=$3 dir=$4 port=$5
    local conf=$dir/conf run=$dir/run
    install -d -m 0755 -- "$conf/snippets" "$dir/tmp"
    install -d -m 0750 -- "$run"
    [ "$AM_ROOT" = 1 ] && chown -- "$SRV_USER:$SRV_GROUP" "$run"
    ln -s /etc/nginx/fastcgi_params "$conf/fastcgi_params"
    place_config "$REPO_DIR/deploy/nginx/$snippet" "$conf/snippets/$snippet" "$dir" "$run/fcgiwrap.sock"
    place_config "$REPO_DIR/deploy/nginx/calendar-board-login.conf" "$conf/snippets/calendar-board-login.conf" "$dir"
    sed -e "s|/usr/lib|$dir|g" -e "s|/run/fcgiwrap.socket|$run/fcgiwrap.sock|g" \
        /usr/share/doc/fcgiwrap/examples/nginx.conf >"$conf/fcgiwrap.conf"
    if [ "$variant" = login ]; then
        # The login is the commented include; switch it on.
        sed -i 's|^\( *\)#include snippets/calendar-board-login.conf;|\1include snippets/calendar-board-login.conf;|' \
            "$conf/snippets/$snippet"
        grep -q '^ *include snippets/calendar-board-login.conf;' "$conf/snippets/$snippet" ||
            { say "no login include line found"; return 1; }
    fi
    local user_line=
    [ "$AM_ROOT" = 1 ] && user_line="user $SRV_USER $SRV_GROUP;"
    cat >"$conf/nginx.conf" <<EOF
$user_line
daemon off;
master_process on;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events {}
http {
    access_log off;
    client_body_temp_path $dir/tmp/body;
    fastcgi_temp_path $dir/tmp/fastcgi;
    proxy_temp_path $dir/tmp/proxy;
    uwsgi_temp_path $dir/tmp/uwsgi;
    scgi_temp_path $dir/tmp/scgi;
    server {
        listen 127.0.0.1:$port;
        server_name localhost;
        # A site that serves files from the program's directory: the worst case.
        root $dir/cgi-bin;
        # Another document tree, whose links lead to the program's and data directories.
        location /site/ {
            alias $dir/htdocs/;
        }
        include fcgiwrap.conf;
        include snippets/$snippet;
    }
}
EOF
    [ "$variant" = unrunnable ] || "nginx_${mode}_program" "$dir" "$run" || return 1
    start nginx "$port" nginx -e "$dir/error.log" -p "$conf/" -c "$conf/nginx.conf" || return 1
    ERROR_LOG=$dir/error.log
    PROGRAM_URLS=(/calendar /cgi-bin/calendar.cgi /cgi-bin/calendar.cgi/more)
    CLOSED_URLS=(/calendar.cgi /calendar.conf /calendar.mdb /calendar.mdb.bak /calendar-backup.mdb /./calendar.mdb
        /calendar.sqlite.old /notes.txt
        /cgi-bin/calendar.mdb /cgi-bin/calendar.mdb.bak /cgi-bin/calendar-backup.mdb
        /cgi-bin/calendar.sqlite.old /cgi-bin/notes.txt)
}

# -f as in Debian's fcgiwrap.service: the program's standard error goes to nginx's log.
nginx_cgi_program() { # DIR RUN
    spawn "$SCRATCH/fcgiwrap.out" as_server_user fcgiwrap -f -c 2 -s "unix:$2/fcgiwrap.sock"
    wait_for_file "$2/fcgiwrap.sock" || { say "fcgiwrap did not start"; return 1; }
}

# The board's own responder, started by the spawn-fcgi line of
# calendar-board-fastcgi.conf with this layout's paths, in the foreground
# (-n, one process) so that the test's process group holds it.
nginx_fastcgi_program() { # DIR RUN
    local dir=$1 run=$2 line
    line=$(sed -n '/^#   spawn-fcgi /,/calendar\.cgi$/p' "$REPO_DIR/deploy/nginx/calendar-board-fastcgi.conf" |
        sed 's/^# *//; s/ *\\$//' | tr '\n' ' ')
    [ -n "$line" ] || { say "no spawn-fcgi line in calendar-board-fastcgi.conf"; return 1; }
    line=$(printf '%s' "$line" | sed -e "s|/run/calendar-board/|$run/|g" -e "s|/usr/lib/cgi-bin|$dir/cgi-bin|g" \
        -e "s| -F [0-9]* | -n |" -e "s|www-data|$SRV_USER|g")
    [ "$AM_ROOT" = 1 ] || line=$(printf '%s' "$line" | sed -e "s|-U [^ ]* -G [^ ]* ||" -e "s|-u [^ ]* -g [^ ]* ||")
    # shellcheck disable=SC2086 # the documented line's words
    spawn "$SCRATCH/spawn-fcgi.out" $line
    wait_for_file "$run/fastcgi.socket" || { cat "$SCRATCH/spawn-fcgi.out" >&2; return 1; }
}

nginx_cgi_start() { nginx_start calendar-board.conf cgi "$@"; }

# nginx passing requests to the board's own FastCGI socket, no fcgiwrap.
nginx_fastcgi_start() { nginx_start calendar-board-fastcgi.conf fastcgi "$@"; }

# --- lighttpd with mod_cgi ---------------------------------------------------
# The head of Debian's lighttpd.conf, Debian's 10-cgi.conf, then ours.
# BOARD_CONF is the board's file, one of deploy/lighttpd/50-*.conf.
lighttpd_start() { # BOARD_CONF VARIANT DIR PORT
    local board_conf=$1 variant=$2 dir=$3 port=$4
    # The configuration loads its module itself: it cannot be without it.
    [ "$variant" = unrunnable ] && return 77
    local conf=$dir/conf
    place_config /etc/lighttpd/conf-available/05-auth.conf "$conf/05-auth.conf" "$dir"
    place_config /etc/lighttpd/conf-available/10-cgi.conf "$conf/10-cgi.conf" "$dir"
    place_config "$REPO_DIR/deploy/lighttpd/$board_conf" "$conf/$board_conf" "$dir"
    place_config "$REPO_DIR/deploy/lighttpd/calendar-board.lua" "$conf/calendar-board.lua" "$dir"
    # lighttpd's runtime directory, where a FastCGI socket goes.
    install -d -m 0750 -- "$dir/run"
    [ "$AM_ROOT" = 1 ] && chown -- "$SRV_USER:$SRV_GROUP" "$dir/run"
    place_config "$REPO_DIR/deploy/lighttpd/51-calendar-board-login.conf" "$conf/51-calendar-board-login.conf" "$dir"
    local user_lines=
    [ "$AM_ROOT" = 1 ] && user_lines="server.username = \"$SRV_USER\"
server.groupname = \"$SRV_GROUP\""
    cat >"$conf/lighttpd.conf" <<EOF
server.modules = ("mod_indexfile", "mod_access", "mod_alias", "mod_redirect")
server.bind = "127.0.0.1"
server.port = $port
$user_lines
# A site that serves files from the program's directory, and an alias that
# reaches the data directory: the worst case.
server.document-root = "$dir/cgi-bin"
alias.url += ("/data/" => "$dir/data/")
# Another document tree, whose links lead to the program's and data directories.
alias.url += ("/site/" => "$dir/htdocs/")
url.access-deny = ("~", ".inc")
$([ "$variant" = login ] && echo 'include "05-auth.conf"')
include "10-cgi.conf"
include "$board_conf"
$([ "$variant" = login ] && echo 'include "51-calendar-board-login.conf"')
EOF
    start lighttpd "$port" lighttpd -D -f "$conf/lighttpd.conf" || return 1
    ! grep -i 'warning' "$SCRATCH/lighttpd.out" >&2 || { say "lighttpd warns about the configuration"; return 1; }
    # Without server.errorlog, lighttpd's error log is its standard error.
    ERROR_LOG=$SCRATCH/lighttpd.out
    PROGRAM_URLS=(/calendar /cgi-bin/calendar.cgi)
    CLOSED_URLS=(/calendar.cgi /cgi-bin/calendar.cgi/more /calendar.conf
        /calendar.mdb /calendar.mdb.bak /calendar-backup.mdb /calendar.mdb-journal
        /calendar.sqlite.old /notes.txt
        /cgi-bin/calendar.mdb /cgi-bin/calendar.mdb.bak /cgi-bin/calendar-backup.mdb
        /cgi-bin/calendar.sqlite.old /cgi-bin/notes.txt
        /data/calendar.mdb /data/calendar.sqlite.old /data/notes.txt)
}

lighttpd_cgi_start() { lighttpd_start 50-calendar-board.conf "$@"; }

# lighttpd starting the board's processes itself (mod_fastcgi bin-path).
lighttpd_fastcgi_start() { lighttpd_start 50-calendar-board-fastcgi.conf "$@"; }

declare -A SERVER_MODES=([apache]="cgi fastcgi" [nginx]="cgi fastcgi" [lighttpd]="cgi fastcgi")

if [ -z "${DEPLOY_SERVERS:-}" ]; then
    test_serve
    test_serve_fastcgi
    test_serve_as_nobody
fi
for server in ${DEPLOY_SERVERS-apache nginx lighttpd}; do
    for mode in ${SERVER_MODES[$server]}; do
        for variant in open login unrunnable; do
            deploy_test "$server" "$mode" "$variant"
        done
    done
done

printf '%s passed, %s failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
