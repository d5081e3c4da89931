#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, on a Unix socket and a
# loopback port, in a temporary directory.
#   test_server.sh start STATE_DIR   initdb, start, write STATE_DIR/conninfo
#                                    (trusted superuser on the socket) and
#                                    STATE_DIR/password_conninfo (a role with
#                                    the password "right-secret", over TCP)
#   test_server.sh restart STATE_DIR restart the same server with its data
#   test_server.sh stop STATE_DIR    stop the server, remove its directory
# As root the server runs as the postgres user (initdb refuses root).
set -euo pipefail
. "$(dirname "$0")/../../scripts/common.sh"

action=$1 state=$2

as_server() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_bin() {
    local dir
    dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [ -x "$dir/initdb" ] || return 1
    printf '%s\n' "$dir"
}

case $action in
start)
    bin=$(pg_bin) || { ensure_packages postgresql; bin=$(pg_bin) || die "no PostgreSQL server installed"; }
    mkdir -p "$state"
    # The socket path must stay under 107 bytes, and every directory on the
    # way must be reachable by the server's user: a short one under /tmp.
    server_dir=$(mktemp -d /tmp/calendar-pg.XXXXXX)
    chmod 0755 "$server_dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$server_dir"
    printf '%s\n' "$server_dir" >"$state/server_dir"
    free_port port
    as_server "$bin/initdb" -D "$server_dir/data" -U calendar_test -E UTF8 --no-locale \
        --auth-local=trust --auth-host=scram-sha-256 >"$server_dir/initdb.log" 2>&1 \
        || { cat "$server_dir/initdb.log" >&2; die "initdb failed"; }
    as_server "$bin/pg_ctl" -D "$server_dir/data" -l "$server_dir/server.log" -w -t 30 \
        -o "-k $server_dir -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null \
        || { cat "$server_dir/server.log" >&2; die "the server did not start"; }
    conninfo="host=$server_dir port=$port user=calendar_test dbname=postgres"
    "$bin/psql" -qX -v ON_ERROR_STOP=1 -d "$conninfo" \
        -c "CREATE ROLE calendar_password LOGIN PASSWORD 'right-secret'" \
        -c "GRANT pg_read_all_data, pg_write_all_data TO calendar_password" >/dev/null
    printf '%s\n' "$conninfo" >"$state/conninfo"
    printf '%s\n' "host=127.0.0.1 port=$port user=calendar_password dbname=postgres" >"$state/password_conninfo"
    ;;
restart)
    # The same server and data, as a site's database restarts under a running board.
    server_dir=$(cat "$state/server_dir") && bin=$(pg_bin) || die "no server to restart"
    as_server "$bin/pg_ctl" -D "$server_dir/data" -l "$server_dir/server.log" -w -t 30 -m fast restart >/dev/null \
        || { cat "$server_dir/server.log" >&2; die "the server did not restart"; }
    ;;
stop)
    [ -f "$state/server_dir" ] || exit 0
    server_dir=$(cat "$state/server_dir")
    bin=$(pg_bin) || exit 0
    if [ -d "$server_dir/data" ]; then
        as_server "$bin/pg_ctl" -D "$server_dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf -- "$server_dir" "$state/server_dir" "$state/conninfo" "$state/password_conninfo"
    ;;
*) die "usage: test_server.sh start|restart|stop STATE_DIR" ;;
esac
