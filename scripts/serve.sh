#!/usr/bin/env bash
# Serve the calendar board locally: build it and calendar-admin, install it
# into a run directory and run lighttpd in the foreground until Ctrl-C.
#
#   scripts/serve.sh [--fastcgi] [PORT]
#
# With --fastcgi the program runs as a persistent FastCGI responder that
# lighttpd starts (mod_fastcgi), instead of one CGI process per request.
#
# Settings (environment):
#   CALENDAR_PORT         port when none is given as argument (default 8080)
#   CALENDAR_HOST         address to listen on (default 127.0.0.1)
#   CALENDAR_RUN_DIR      run directory holding cgi-bin/, data/ (the database), htdocs/;
#                         default $XDG_DATA_HOME/calendar-board, or /var/local/calendar-board for root
#   CALENDAR_SERVER_USER  user the server runs as when started by root (default www-data)
#   CALENDAR_CGI          use this calendar.cgi instead of building one
#   BUILD_DIR             build directory (default build/ in the repository, or
#                         build/ in the run directory when that one is not yours)
set -euo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/common.sh"

mode=cgi
if [ "${1:-}" = --fastcgi ]; then
    mode=fastcgi
    shift
fi
port=${1:-${CALENDAR_PORT:-8080}}
host=${CALENDAR_HOST:-127.0.0.1}
[[ $port =~ ^[0-9]{1,5}$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || die "not a port number: $port"
[[ $host =~ ^[0-9.]+$|^localhost$ ]] || die "CALENDAR_HOST must be an IPv4 address: $host"

if [ -n "${CALENDAR_RUN_DIR:-}" ]; then
    run_dir=$CALENDAR_RUN_DIR
elif [ "$(id -u)" -eq 0 ]; then
    # root's home is closed to the server user
    run_dir=/var/local/calendar-board
else
    run_dir=${XDG_DATA_HOME:-$HOME/.local/share}/calendar-board
fi
mkdir -p -- "$run_dir" 2>/dev/null && [ -w "$run_dir" ] ||
    die "cannot write the run directory $run_dir: set CALENDAR_RUN_DIR to a directory you can write"
run_dir=$(cd -- "$run_dir" && pwd -P)

# Someone else's clone: build in the run directory rather than in their build/.
if [ -z "${BUILD_DIR:-}" ] && [ -z "${CALENDAR_CGI:-}" ]; then
    repo_build=$REPO_DIR/build
    if { [ -e "$repo_build" ] && ! [ -w "$repo_build" ]; } || { ! [ -e "$repo_build" ] && ! [ -w "$REPO_DIR" ]; }; then
        export BUILD_DIR=$run_dir/build
        say "$repo_build is not writable for you: building in $BUILD_DIR (BUILD_DIR chooses another)"
    fi
fi

# Someone else's server on the port would answer in place of this one.
! (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null ||
    die "port $port on $host is already in use: give another port (scripts/serve.sh PORT)"

ensure_packages lighttpd
exe=$(board_executable calendar-admin print_default_settings) || exit 1
install_board "$exe" "$run_dir/cgi-bin" "$run_dir/data"
# The settings file the board reads, beside it: made on the first run with
# every key commented out at the build's default (the shipped example's when
# CALENDAR_CGI names the program), and the site owner's from then on.
settings=$run_dir/cgi-bin/calendar.conf
settings_note="read on each request"
if ! [ -e "$settings" ]; then
    defaults=$(dirname -- "$exe")/print_default_settings
    if [ -z "${CALENDAR_CGI:-}" ] && [ -x "$defaults" ]; then
        "$defaults" >"$settings.new" || die "cannot write $settings"
    else
        # This server asks for no login, so its saves must not need one.
        sed 's/^saves_need_login = on$/#saves_need_login = off/' "$REPO_DIR/deploy/calendar.conf" >"$settings.new" ||
            die "cannot write $settings"
    fi
    chmod 0644 -- "$settings.new" && mv -f -- "$settings.new" "$settings"
    settings_note="made now, every key at its default; read on each request"
fi
install -d -m 0755 -- "$run_dir/htdocs"

server_user_name=
if [ "$(id -u)" -eq 0 ]; then
    server_user_name=$(server_user)
    # The server user must reach the program through every parent directory.
    runuser -u "$server_user_name" -- test -x "$run_dir/cgi-bin/calendar.cgi" ||
        die "user $server_user_name cannot reach $run_dir; choose another CALENDAR_RUN_DIR"
fi

# The FastCGI socket's directory, the server user's alone.
install -d -m 0700 -- "$run_dir/run"
[ -z "$server_user_name" ] || chown -- "$server_user_name:" "$run_dir/run"

export CALENDAR_RUN_DIR=$run_dir CALENDAR_HOST=$host CALENDAR_PORT=$port CALENDAR_SERVE_MODE=$mode
export CALENDAR_SERVER_USER=$server_user_name
export CALENDAR_SERVER_GROUP=${server_user_name:+$(id -gn -- "$server_user_name")}
conf=$REPO_DIR/deploy/lighttpd/serve.conf
lighttpd -tt -f "$conf" >/dev/null || die "lighttpd rejects $conf"

if [ "$mode" = cgi ]; then
    lighttpd -D -f "$conf" &
else
    # Out of the terminal's reach: Ctrl-C would also stop the FastCGI
    # processes under lighttpd, which starts new ones while it shuts down and
    # leaves them behind. The trap below stops lighttpd, and lighttpd them.
    setsid lighttpd -D -f "$conf" &
fi
server=$!
# Ctrl-C reaches lighttpd too; make sure it stops either way.
trap 'kill -TERM "$server" 2>/dev/null || true' INT TERM
# The URL is printed only once this lighttpd answers on it.
if ! wait_for_port "$host" "$port" "$server" || ! kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    die "lighttpd did not start on $host:$port (its message is above)"
fi
say "settings file: $settings ($settings_note)"
say "database: $run_dir/data/calendar.mdb"
[ -n "${CALENDAR_CGI:-}" ] ||
    say "site owner's tool: $(dirname -- "$exe")/calendar-admin --database $run_dir/data/calendar.mdb"
[ "$mode" = cgi ] || say "the program runs as FastCGI (2 processes started by lighttpd)"
printf 'Calendar board: http://%s:%s/  (Ctrl-C stops)\n' "$host" "$port"

status=0
while kill -0 "$server" 2>/dev/null; do
    wait "$server" && status=0 || status=$?
done
trap - INT TERM
# Stopped by a signal (Ctrl-C, kill) counts as a clean stop.
case $status in 0|130|143) say "stopped"; exit 0;; *) exit "$status";; esac
