#!/usr/bin/env bash
# The iCalendar feed served by lighttpd (scripts/serve.sh, as CGI and as
# FastCGI) on a loopback port: the headers a calendar app relies on, and a
# conditional request answered 304 with no body until a save.
#   tests/feeds/web_server_test.sh CALENDAR_CGI
set -uo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"
[ $# -eq 1 ] || die "usage: $0 CALENDAR_CGI"
ensure_test_packages lighttpd curl

SCRATCH=$(mktemp -d)
chmod 0755 "$SCRATCH"
server=
stop_server() {
    [ -z "$server" ] && return
    kill -TERM -- "-$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
}
trap 'stop_server; rm -rf -- "$SCRATCH"' EXIT
passed=0 failed=0

header() { # FILE NAME: the header's value, without its line end
    sed -n "s/^$2: //Ip" "$1" | tr -d '\r' | head -n 1
}
status_is() { # FILE CODE
    head -n 1 "$1" | grep -q "^HTTP/1\.[01] $2 " || { head -n 1 "$1" >&2; return 1; }
}
body_is_empty() { # FILE
    local rest
    rest=$(sed '1,/^\r$/d' "$1")
    [ -z "$rest" ] || { printf 'body: %s\n' "$rest" >&2; return 1; }
}
has_header() { # FILE NAME EXPECTED-PATTERN
    header "$1" "$2" | grep -Eq -- "$3" || { printf '%s: %s\n' "$2" "$(header "$1" "$2")" >&2; return 1; }
}

for mode in cgi fastcgi; do
    run=$SCRATCH/$mode
    mkdir -p "$run"
    free_port port
    mode_args=()
    [ "$mode" = fastcgi ] && mode_args=(--fastcgi)
    set -m
    CALENDAR_RUN_DIR=$run CALENDAR_CGI=$1 "$REPO_DIR/scripts/serve.sh" "${mode_args[@]}" "$port" \
        >"$SCRATCH/$mode.log" 2>&1 &
    server=$!
    set +m
    if ! wait_for_port 127.0.0.1 "$port" "$server" 30; then
        cat "$SCRATCH/$mode.log" >&2
        failed=$((failed + 1)); printf 'not ok - %s: lighttpd started\n' "$mode"
        stop_server
        continue
    fi
    printf 'feeds = on\n' >"$run/cgi-bin/calendar.conf"
    url=http://127.0.0.1:$port/calendar.cgi
    day=$(date -u +%Y%m%d).dat
    curl -sS -o /dev/null --data "hidden=$day&S1=first" "$url"
    curl -sS -i "$url?feed=ics" >"$SCRATCH/first"
    tag=$(header "$SCRATCH/first" ETag)
    modified=$(header "$SCRATCH/first" Last-Modified)
    check "$mode: 200" status_is "$SCRATCH/first" 200
    check "$mode: text/calendar in UTF-8" has_header "$SCRATCH/first" Content-Type '^text/calendar; charset=utf-8$'
    check "$mode: a strong ETag" has_header "$SCRATCH/first" ETag '^"[0-9a-f]{16}"$'
    check "$mode: Last-Modified as HTTP writes it" has_header "$SCRATCH/first" Last-Modified \
        '^[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT$'
    check "$mode: checked before each use" has_header "$SCRATCH/first" Cache-Control '^no-cache$'
    check "$mode: the calendar" grep -q "^DTSTART;VALUE=DATE:${day%.dat}"$'\r$' "$SCRATCH/first"
    curl -sS -i -H "If-None-Match: $tag" "$url?feed=ics" >"$SCRATCH/tagged"
    check "$mode: If-None-Match: 304" status_is "$SCRATCH/tagged" 304
    check "$mode: 304 has no body" body_is_empty "$SCRATCH/tagged"
    check "$mode: 304 keeps the ETag" has_header "$SCRATCH/tagged" ETag "^$tag\$"
    curl -sS -i -H "If-Modified-Since: $modified" "$url?feed=ics" >"$SCRATCH/dated"
    check "$mode: If-Modified-Since: 304" status_is "$SCRATCH/dated" 304
    curl -sS -o /dev/null --data "hidden=$day&S1=second" "$url"
    curl -sS -i -H "If-None-Match: $tag" "$url?feed=ics" >"$SCRATCH/changed"
    check "$mode: after a save: 200" status_is "$SCRATCH/changed" 200
    check "$mode: after a save: the new text" grep -q '^SUMMARY:second'$'\r$' "$SCRATCH/changed"
    stop_server
done
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
