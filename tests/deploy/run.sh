#!/usr/bin/env bash
# Serves the board with each web server setup we ship and checks it over HTTP
# on loopback ports:
#   serve     scripts/serve.sh (lighttpd, deploy/lighttpd/serve.conf)
#   apache    deploy/apache/*.conf     under mod_cgid
#   nginx     deploy/nginx/*.conf      with fcgiwrap
#   lighttpd  deploy/lighttpd/5*.conf  under mod_cgi
# The deploy/ configs run in the safe layout, without and with the login for
# saving; their Debian paths are swapped for a scratch directory, nothing else
# changes.
#
# Settings: CALENDAR_CGI (use this program instead of building one),
# CALENDAR_SERVER_USER (server user when run as root, default www-data),
# CALENDAR_NO_INSTALL=1 (skip, exit 77, instead of installing missing packages).
# Prints "N passed, N failed"; exits non-zero when anything failed.
set -uo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"

SERVER_PACKAGES=(lighttpd apache2 apache2-utils nginx fcgiwrap curl)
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
# forked workers included.
STARTED=()
# spawn OUT COMMAND...: run COMMAND in the background in a process group of
# its own, as a terminal would, output to OUT; SPAWNED is its id.
spawn() {
    local out=$1; shift
    set -m
    "$@" >"$out" 2>&1 &
    SPAWNED=$!
    set +m
    STARTED+=("$SPAWNED")
}
stop_all() {
    local group
    for group in "${STARTED[@]}"; do
        kill -TERM -- "-$group" 2>/dev/null
        wait "$group" 2>/dev/null
    done
    STARTED=()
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
# check NAME COMMAND...: runs one check; its stderr says why it failed.
check() {
    local name=$1; shift
    if "$@" >/dev/null 2>"$SCRATCH/check.err"; then
        passed=$((passed + 1)); printf 'ok - %s\n' "$name"
    else
        failed=$((failed + 1)); printf 'not ok - %s\n' "$name"
        sed 's/^/    /' "$SCRATCH/check.err"
    fi
}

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

expect_month_page() { # URL SCRIPT_NAME
    http GET "$1"
    [ "$STATUS" = 200 ] || { say "GET $1: status $STATUS"; return 1; }
    grep -qi '^content-type: text/html; *charset=shift_jis' "$SCRATCH/headers" ||
        { say "GET $1: content type is not Shift_JIS:"; grep -i '^content-type' "$SCRATCH/headers" >&2; return 1; }
    grep -q "前月" "$SCRATCH/body.txt" && grep -q "翌月" "$SCRATCH/body.txt" ||
        { say "GET $1: no month page"; head -c 600 "$SCRATCH/body.txt" >&2; return 1; }
    grep -qi "HREF=$2?date=" "$SCRATCH/body.txt" ||
        { say "GET $1: day links do not use SCRIPT_NAME $2"; return 1; }
}

save_entry() { # URL [CURL ARGS...]: posts the editor form for 29 Feb 2024
    local url=$1; shift
    http POST "$url" --data "hidden=20240229.dat&S1=$ENTRY_FIELD&B2=%91%97%90M" "$@"
}

expect_save_refused_without_login() { # URL
    save_entry "$1"
    [ "$STATUS" = 401 ] || { say "POST without login: status $STATUS, expected 401"; return 1; }
}

expect_saved() { # URL [CURL ARGS...]
    save_entry "$@"
    [ "$STATUS" = 200 ] || { say "POST: status $STATUS"; head -c 600 "$SCRATCH/body.txt" >&2; return 1; }
    http GET "$1?month=202402"
    grep -q "$ENTRY_TEXT" "$SCRATCH/body.txt" || { say "the saved text is not on the month page"; return 1; }
}

expect_large_body_refused() { # URL: a form body over 1 MiB never reaches the program
    head -c 2097152 /dev/zero | tr '\0' 'a' | sed 's/^/hidden=20240229.dat\&S1=/' >"$SCRATCH/large-body"
    http POST "$1" --data-binary @"$SCRATCH/large-body" -H 'Content-Type: application/x-www-form-urlencoded'
    [ "$STATUS" = 413 ] || { say "POST of 2 MiB: status $STATUS, expected 413"; return 1; }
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

expect_no_database() { # URL...: none of them may hand out the database
    local url
    for url; do
        http GET "$url"
        if [ "$STATUS" = 200 ] || grep -q 'SQLite format' "$SCRATCH/body"; then
            say "GET $url: status $STATUS, database served"; return 1
        fi
    done
}

# The safe layout after a save: the database is a file in the data directory,
# owned by the server user; the program's directory holds only the program
# and the link, and the server user cannot write it.
expect_safe_layout() { # DIR (holding cgi-bin/ and data/)
    local dir=$1
    [ -L "$dir/cgi-bin/calendar.mdb" ] || { say "cgi-bin/calendar.mdb is not a link"; return 1; }
    [ -f "$dir/data/calendar.mdb" ] && [ -s "$dir/data/calendar.mdb" ] || { say "no database in data/"; return 1; }
    local f
    for f in "$dir/cgi-bin"/* "$dir/cgi-bin"/.[!.]*; do
        case ${f##*/} in calendar.cgi|calendar.mdb|'*'|'.[!.]*') ;; *) say "unexpected file in cgi-bin: $f"; return 1;; esac
    done
    if [ "$AM_ROOT" = 1 ]; then
        [ "$(stat -c %U -- "$dir/data/calendar.mdb")" = "$SRV_USER" ] || { say "database not owned by $SRV_USER"; return 1; }
        ! setpriv --reuid="$SRV_USER" --regid="$SRV_GROUP" --init-groups test -w "$dir/cgi-bin" ||
            { say "$SRV_USER can write cgi-bin"; return 1; }
    fi
}

# Copy a deploy/ file into place with its Debian paths replaced.
place_config() { # SOURCE DEST CGI_DIR SOCKET
    install -D -m 0644 /dev/null "$2"
    sed -e "s|/usr/lib/cgi-bin|$3|g" \
        -e "s|/etc/calendar-board/htpasswd|$SCRATCH/etc/htpasswd|g" \
        -e "s|/run/fcgiwrap.socket|${4:-/run/fcgiwrap.socket}|g" -- "$1" >"$2"
}

# Start a server in the background and wait for its port.
start() { # NAME PORT COMMAND...
    local name=$1 port=$2; shift 2
    spawn "$SCRATCH/$name.out" "$@"
    wait_for_port 127.0.0.1 "$port" "$SPAWNED" || { say "$name did not start:"; cat "$SCRATCH/$name.out" >&2; return 1; }
}

# A layout for one server: DIR/cgi-bin, DIR/data.
layout() { install_board "$EXE" "$1/cgi-bin" "$1/data"; }

as_server_user() {
    if [ "$AM_ROOT" = 1 ]; then
        setpriv --reuid="$SRV_USER" --regid="$SRV_GROUP" --init-groups -- "$@"
    else
        "$@"
    fi
}

# The same checks for every deploy/ config, open or with the login for
# saving: URL of the board, URLs that would reach the database if it were
# served as a file.
check_deployed() { # NAME VARIANT BASE DIR DB_URLS...
    local name="$1 ($2)" variant=$2 base=$3 dir=$4; shift 4
    check "$name: month page at /calendar" expect_month_page "$base/calendar" /calendar
    if [ "$variant" = login ]; then
        check "$name: saving without login is refused" expect_save_refused_without_login "$base/calendar"
        check "$name: saving with login is stored" expect_saved "$base/calendar" -u "$LOGIN_USER:$LOGIN_PASS"
    else
        check "$name: saving is stored" expect_saved "$base/calendar"
        check "$name: an oversized form is refused" expect_large_body_refused "$base/calendar"
    fi
    check "$name: database is not served" expect_no_database "$@"
    check "$name: safe layout holds" expect_safe_layout "$dir"
}

# Run a server test once without and once with the login for saving.
both_variants() { # TEST_FUNCTION
    "$1" open
    "$1" login
}

# --- scripts/serve.sh --------------------------------------------------------
test_serve() {
    local dir=$SCRATCH/serve port; port=$(free_port)
    local base=http://127.0.0.1:$port
    spawn "$SCRATCH/serve.out" env CALENDAR_CGI="$EXE" CALENDAR_RUN_DIR="$dir" "$REPO_DIR/scripts/serve.sh" "$port"
    local group=$SPAWNED
    check "serve: starts and prints its URL" wait_for_line "$SCRATCH/serve.out" "Calendar board: $base/"
    check "serve: / is the month page" expect_month_page "$base/" /calendar.cgi
    check "serve: saving is stored" save_and_find "$base/calendar.cgi"
    check "serve: an oversized form is refused" expect_large_body_refused "$base/calendar.cgi"
    check "serve: database is not served" expect_no_database \
        "$base/calendar.mdb" "$base/cgi-bin/calendar.mdb" "$base/data/calendar.mdb" \
        "$base/calendar.cgi/../calendar.mdb" "$base/calendar.cgi/calendar.mdb" "$base/calendar.cgi%2f..%2fcalendar.mdb"
    check "serve: Ctrl-C stops it cleanly" interrupt "$group" "$port"
    STARTED=()
    spawn "$SCRATCH/serve.out" env CALENDAR_CGI="$EXE" CALENDAR_RUN_DIR="$dir" "$REPO_DIR/scripts/serve.sh" "$port"
    group=$SPAWNED
    check "serve: entries survive a restart" restarted_with_entry "$SCRATCH/serve.out" "$base"
    check "serve: safe layout holds" expect_safe_layout "$dir"
    interrupt "$group" "$port" 2>/dev/null
    STARTED=()
}

wait_for_line() { # FILE TEXT
    local tries=300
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

# --- Apache with mod_cgid ----------------------------------------------------
# Open: only calendar-board.conf, on a server that grants nothing by itself,
# so the file must grant access to the program. Login: with Debian's
# serve-cgi-bin and the program's directory as document root.
test_apache() { # open|login
    local variant=$1 dir=$SCRATCH/apache-$1 port; port=$(free_port)
    layout "$dir"
    local mods=/usr/lib/apache2/modules conf=$dir/conf
    place_config /etc/apache2/conf-available/serve-cgi-bin.conf "$conf/serve-cgi-bin.conf" "$dir/cgi-bin"
    place_config "$REPO_DIR/deploy/apache/calendar-board.conf" "$conf/calendar-board.conf" "$dir/cgi-bin"
    place_config "$REPO_DIR/deploy/apache/calendar-board-login.conf" "$conf/calendar-board-login.conf" "$dir/cgi-bin"
    local m user_lines=
    [ "$AM_ROOT" = 1 ] && user_lines="User $SRV_USER
Group $SRV_GROUP"
    {
        for m in mpm_event authz_core authz_host authz_user authn_core authn_file auth_basic alias cgid; do
            printf 'LoadModule %s_module %s/mod_%s.so\n' "$m" "$mods" "$m"
        done
        cat <<EOF
ServerName localhost
Listen 127.0.0.1:$port
PidFile $dir/apache.pid
ErrorLog $dir/error.log
ScriptSock $dir/cgid.sock
DefaultRuntimeDir $dir
$user_lines
<Directory />
    AllowOverride None
    Require all denied
</Directory>
Include $conf/calendar-board.conf
EOF
        if [ "$variant" = login ]; then
            cat <<EOF
Include $conf/serve-cgi-bin.conf
Include $conf/calendar-board-login.conf
# A site that serves files from the program's directory, links and all: the worst case.
DocumentRoot $dir/cgi-bin
<Directory $dir/cgi-bin>
    Options +FollowSymLinks -SymLinksIfOwnerMatch
    Require all granted
</Directory>
EOF
        else
            printf 'DocumentRoot %s\n' "$dir/htdocs"
        fi
    } >"$conf/apache2.conf"
    install -d -m 0755 -- "$dir/htdocs"
    if ! start apache "$port" apache2 -f "$conf/apache2.conf" -DFOREGROUND; then
        check "apache ($variant): starts" false; return
    fi
    local base=http://127.0.0.1:$port
    check_deployed apache "$variant" "$base" "$dir" \
        "$base/calendar.mdb" "$base/cgi-bin/calendar.mdb" "$base/calendar/../calendar.mdb"
    [ "$variant" = open ] && check "apache: an error page is logged" expect_error_logged "$base/calendar" "$dir/error.log"
    stop_all
}

# --- nginx with fcgiwrap -----------------------------------------------------
test_nginx() { # open|login
    local variant=$1 dir=$SCRATCH/nginx-$1 port; port=$(free_port)
    layout "$dir"
    local conf=$dir/conf run=$dir/run
    install -d -m 0755 -- "$conf/snippets" "$dir/tmp"
    install -d -m 0750 -- "$run"
    [ "$AM_ROOT" = 1 ] && chown -- "$SRV_USER:$SRV_GROUP" "$run"
    ln -s /etc/nginx/fastcgi_params "$conf/fastcgi_params"
    place_config "$REPO_DIR/deploy/nginx/calendar-board.conf" "$conf/snippets/calendar-board.conf" "$dir/cgi-bin" "$run/fcgiwrap.sock"
    place_config "$REPO_DIR/deploy/nginx/calendar-board-login.conf" "$conf/snippets/calendar-board-login.conf" "$dir/cgi-bin"
    # The login is the commented include; switch it on.
    [ "$variant" = login ] && sed -i 's|^\( *\)#include snippets/calendar-board-login.conf;|\1include snippets/calendar-board-login.conf;|' \
        "$conf/snippets/calendar-board.conf"
    [ "$variant" = open ] || grep -q '^ *include snippets/calendar-board-login.conf;' "$conf/snippets/calendar-board.conf" ||
        { check "nginx ($variant): login include line found" false; return; }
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
        include snippets/calendar-board.conf;
    }
}
EOF
    # -f as in Debian's fcgiwrap.service: the program's standard error goes to nginx's log.
    spawn "$SCRATCH/fcgiwrap.out" as_server_user fcgiwrap -f -c 2 -s "unix:$run/fcgiwrap.sock"
    wait_for_socket "$run/fcgiwrap.sock" || { check "nginx ($variant): fcgiwrap starts" false; return; }
    if ! start nginx "$port" nginx -e "$dir/error.log" -p "$conf/" -c "$conf/nginx.conf"; then
        check "nginx ($variant): starts" false; return
    fi
    local base=http://127.0.0.1:$port
    check_deployed nginx "$variant" "$base" "$dir" \
        "$base/calendar.mdb" "$base/calendar.mdb-journal" "$base/./calendar.mdb"
    [ "$variant" = open ] && check "nginx: an error page is logged" expect_error_logged "$base/calendar" "$dir/error.log"
    stop_all
}

wait_for_socket() { # PATH
    local tries=100
    while [ "$tries" -gt 0 ]; do
        [ -S "$1" ] && return 0
        sleep 0.1; tries=$((tries - 1))
    done
    return 1
}

# --- lighttpd with mod_cgi ---------------------------------------------------
test_lighttpd() { # open|login
    local variant=$1 dir=$SCRATCH/lighttpd-$1 port; port=$(free_port)
    layout "$dir"
    local conf=$dir/conf
    place_config /etc/lighttpd/conf-available/10-cgi.conf "$conf/10-cgi.conf" "$dir/cgi-bin"
    place_config "$REPO_DIR/deploy/lighttpd/50-calendar-board.conf" "$conf/50-calendar-board.conf" "$dir/cgi-bin"
    place_config "$REPO_DIR/deploy/lighttpd/51-calendar-board-login.conf" "$conf/51-calendar-board-login.conf" "$dir/cgi-bin"
    local user_lines=
    [ "$AM_ROOT" = 1 ] && user_lines="server.username = \"$SRV_USER\"
server.groupname = \"$SRV_GROUP\""
    # The head of Debian's lighttpd.conf, then the enabled modules.
    cat >"$conf/lighttpd.conf" <<EOF
server.modules = ("mod_indexfile", "mod_access", "mod_alias", "mod_redirect")
server.bind = "127.0.0.1"
server.port = $port
$user_lines
# A site that serves files from the program's directory: the worst case.
server.document-root = "$dir/cgi-bin"
url.access-deny = ("~", ".inc")
include "10-cgi.conf"
include "50-calendar-board.conf"
$([ "$variant" = login ] && echo 'include "51-calendar-board-login.conf"')
EOF
    if ! start lighttpd "$port" lighttpd -D -f "$conf/lighttpd.conf"; then
        check "lighttpd ($variant): starts" false; return
    fi
    local base=http://127.0.0.1:$port
    check_deployed lighttpd "$variant" "$base" "$dir" \
        "$base/calendar.mdb" "$base/cgi-bin/calendar.mdb" "$base/calendar.mdb-journal"
    # Without server.errorlog, lighttpd's error log is its standard error.
    [ "$variant" = open ] && check "lighttpd: an error page is logged" expect_error_logged "$base/calendar" "$SCRATCH/lighttpd.out"
    stop_all
}

test_serve
both_variants test_apache
both_variants test_nginx
both_variants test_lighttpd

printf '%s passed, %s failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
