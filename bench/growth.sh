#!/usr/bin/env bash
# How far a visitor can grow the store, run by hand (no test runs it):
#   bench/growth.sh attack CALENDAR_CGI [SECONDS] [CHARACTERS]
#     two texts of CHARACTERS raw half-width katakana bytes (262000) saved in
#     turn on one day from one address, no login, for SECONDS (60), each
#     save a CGI run of the program; prints the database's size as it grows.
#   bench/growth.sh cap [CAP_BYTES]
#     builds calendar.cgi with CALENDAR_MAX_STORE_BYTES=CAP_BYTES (16 MiB) in
#     build-growth/, saves 60,000-character texts on day after day until a
#     save is refused, and prints the size there and what reads answer.
set -euo pipefail
repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

# Posts body_file to the program in $scratch as a web server would; prints its status line.
post() {
    local body_file=$1
    env -i REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
        CONTENT_LENGTH="$(stat -c %s "$body_file")" REMOTE_ADDR=198.51.100.66 SCRIPT_NAME=/calendar.cgi \
        QUERY_STRING= "$scratch/calendar.cgi" <"$body_file" >"$scratch/out" 2>/dev/null || true
    head -c 200 "$scratch/out" | grep -a -m1 '^Status:' | tr -d '\r'
}

get() {
    env -i REQUEST_METHOD=GET SCRIPT_NAME=/calendar.cgi QUERY_STRING="$1" "$scratch/calendar.cgi" >"$scratch/out" \
        2>/dev/null || true
    head -c 200 "$scratch/out" | grep -a -m1 '^Status:' | tr -d '\r'
}

size() { stat -c %s "$scratch/calendar.mdb" 2>/dev/null || echo 0; }

attack() {
    local program=$1 seconds=${2:-60} characters=${3:-262000}
    cp "$program" "$scratch/calendar.cgi"
    for byte in 261 262; do
        { printf 'hidden=19980720.dat&S1='; head -c "$characters" /dev/zero | tr '\0' "\\$byte"; } >"$scratch/body$byte"
    done
    local start now saves=0 last_report=0 status=
    start=$(date +%s)
    echo "attack: $program, $characters characters a save, $seconds s"
    while now=$(date +%s); [ $((now - start)) -lt "$seconds" ]; do
        status=$(post "$scratch/body$((261 + saves % 2))")
        saves=$((saves + 1))
        if [ $((now - start)) -ge $((last_report + 10)) ]; then
            last_report=$((now - start))
            echo "  ${last_report} s: $saves saves, $(size) bytes ($status)"
        fi
    done
    local bytes elapsed
    bytes=$(size)
    elapsed=$(($(date +%s) - start))
    echo "  end: $saves saves in $elapsed s, $bytes bytes, last answer $status"
    echo "  growth: $((bytes / elapsed)) bytes/s, $((bytes / elapsed * 3600 / 1000000)) MB an hour"
}

cap() {
    local cap_bytes=${1:-16777216} build=$repo/build-growth
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCALENDAR_MAX_STORE_BYTES="$cap_bytes" >/dev/null
    cmake --build "$build" -j2 --target calendar.cgi >/dev/null 2>&1
    cp "$build/calendar.cgi" "$scratch/calendar.cgi"
    echo "cap: CALENDAR_MAX_STORE_BYTES=$cap_bytes, 60,000-character saves on day after day"
    local day=0 status key
    while :; do
        key=$(date -u -d "1998-01-01 + $day days" +%Y%m%d)
        { printf 'hidden=%s.dat&S1=' "$key"; head -c 60000 /dev/zero | tr '\0' "\\$((261 + day % 2))"; } >"$scratch/body"
        status=$(post "$scratch/body")
        [ "$status" = "Status: 200 OK" ] || break
        day=$((day + 1))
    done
    echo "  $day saves stored; save $((day + 1)) answered \"$status\" at $(size) bytes"
    echo "  month page: $(get month=199801); editor: $(get date=19980101.dat)"
    { printf 'hidden=19980101.dat&S1='; head -c 10 /dev/zero | tr '\0' x; } >"$scratch/body"
    echo "  a short text over day 1's: $(post "$scratch/body"), then $(size) bytes"
}

case "${1-}" in
attack) shift; attack "$@" ;;
cap) shift; cap "$@" ;;
*) sed -n '2,10p' "$0"; exit 64 ;;
esac
