#!/usr/bin/env bash
# The README's way for a site owner, with the board served by scripts/serve.sh
# (lighttpd) on a loopback port: an old Access calendar.mdb copied in place
# gets the 500 page naming the import and stays as it was; moved aside and
# imported, every entry is on the pages; backups taken while saves go on are
# sound; a backup restored as root leaves saves working; the export imports
# back to the same entries.
#
# Settings: CALENDAR_CGI and CALENDAR_ADMIN (the built programs; built when
# unset), CALENDAR_NO_INSTALL=1 (skip, exit 77, instead of installing missing
# packages). Prints "N passed, N failed"; exits non-zero when anything failed.
set -uo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"

ensure_test_packages lighttpd curl
EXE=$(board_executable) || exit 1
ADMIN=${CALENDAR_ADMIN:-$(dirname -- "$EXE")/calendar-admin}
[ -x "$ADMIN" ] || die "no calendar-admin beside $EXE; set CALENDAR_ADMIN"
FIXTURE=$REPO_DIR/tests/fixtures/access/calendar_jet4.mdb

SCRATCH=$(mktemp -d)
chmod 0755 "$SCRATCH"
RUN=$SCRATCH/run
DB=$RUN/cgi-bin/calendar.mdb   # the link the board opens, as a site owner names it
GROUP=
cleanup() {
    [ -n "$GROUP" ] && { kill -TERM -- "-$GROUP" 2>/dev/null; wait "$GROUP" 2>/dev/null; }
    rm -rf -- "$SCRATCH"
}
trap cleanup EXIT

passed=0 failed=0

http() { # METHOD URL [CURL ARGS...]: sets STATUS; the body as UTF-8 in $SCRATCH/body.txt
    local method=$1 url=$2; shift 2
    STATUS=$(curl -s --max-time 20 -X "$method" -o "$SCRATCH/body" -w '%{http_code}' "$@" -- "$url") || STATUS=000
    iconv -f CP932 -t UTF-8 <"$SCRATCH/body" >"$SCRATCH/body.txt" 2>/dev/null || : >"$SCRATCH/body.txt"
}

save() { # DAY_KEY ASCII_TEXT
    http POST "$BASE/calendar.cgi" --data "hidden=$1&S1=$2&B2=%91%97%90M"
    [ "$STATUS" = 200 ] || { say "save of $1: status $STATUS"; head -c 400 "$SCRATCH/body.txt" >&2; return 1; }
}

page_has() { # QUERY TEXT...
    local query=$1; shift
    http GET "$BASE/calendar.cgi?$query"
    [ "$STATUS" = 200 ] || { say "GET ?$query: status $STATUS"; return 1; }
    local text
    for text; do
        grep -qF -- "$text" "$SCRATCH/body.txt" || { say "GET ?$query: no '$text'"; return 1; }
    done
}

owner_of() { stat -c '%U:%G %a' -- "$1"; }

# --- serve the board -----------------------------------------------------
free_port port
BASE=http://127.0.0.1:$port
set -m
env CALENDAR_CGI="$EXE" CALENDAR_RUN_DIR="$RUN" "$REPO_DIR/scripts/serve.sh" "$port" >"$SCRATCH/serve.out" 2>&1 &
GROUP=$!
set +m
served() {
    local tries=300
    until grep -qF "Calendar board: $BASE/" "$SCRATCH/serve.out"; do
        tries=$((tries - 1)); [ "$tries" -gt 0 ] || { cat "$SCRATCH/serve.out" >&2; return 1; }
        sleep 0.1
    done
}
check "serve.sh serves the board" served
# It says where the settings file, the database and the tool are, and makes
# the settings file, all comments, on its first run.
says_where() {
    local run; run=$(cd -- "$RUN" && pwd -P)
    grep -qxF "settings file: $run/cgi-bin/calendar.conf (made now, every key at its default; read on each request)" \
        "$SCRATCH/serve.out" && grep -qxF "database: $run/data/calendar.mdb" "$SCRATCH/serve.out" &&
        ! grep -qv '^#\|^$' "$run/cgi-bin/calendar.conf" || { cat "$SCRATCH/serve.out" >&2; return 1; }
}
check "serve.sh names the settings file it made and the database" says_where

# --- the old Access file in place ---------------------------------------------
old_in_place() {
    cp -- "$FIXTURE" "$RUN/data/calendar.mdb"
    http GET "$BASE/?month=199807"
    [ "$STATUS" = 500 ] || { say "status $STATUS, expected 500"; return 1; }
    grep -qF 'calendar-admin import-access' "$SCRATCH/body.txt" || { say "the page names no import"; return 1; }
    cmp -- "$FIXTURE" "$RUN/data/calendar.mdb" || { say "the Access file changed"; return 1; }
}
check "an Access calendar.mdb in place gets the 500 page naming the import, unchanged" old_in_place

# --- moving from the old program ------------------------------------------
import_old() {
    mv -- "$RUN/data/calendar.mdb" "$SCRATCH/calendar-access.mdb"
    "$ADMIN" --database "$DB" import-access "$SCRATCH/calendar-access.mdb" >"$SCRATCH/import.out" || return 1
    grep -qF '7 rows read, 7 imported, 0 skipped, 2 Null (1 of them empty text)' "$SCRATCH/import.out" ||
        { cat "$SCRATCH/import.out" >&2; return 1; }
    # Run as root, the new database belongs to the data directory's owner.
    [ "$(stat -c %U -- "$RUN/data/calendar.mdb")" = "$(stat -c %U -- "$RUN/data")" ] ||
        { say "database owned by $(owner_of "$RUN/data/calendar.mdb")"; return 1; }
}
check "import-access brings the old entries in" import_old
check "the month page shows them" page_has "month=199807" "Meeting at 10:00" "会議 10時から（第一会議室）" \
    "①㈱ｶﾀｶﾅ～" "長い本文0 " "長い本文2999"
check "the editor shows the 26,190-character entry whole" page_has "date=19980726.dat" "長い本文0 " "長い本文2999"
check "saving works after the import" save 19980727.dat imported
check "check finds nothing wrong" "$ADMIN" --database "$DB" check

# --- backing up while the board serves -------------------------------------------
backups_while_saving() {
    local i
    ( for i in $(seq 10 29); do save "199901$i.dat" "entry$i" || exit 1; done ) &
    local saver=$!
    for i in 1 2 3 4 5 6 7 8; do
        "$ADMIN" --database "$DB" backup "$SCRATCH/backup$i.mdb" || return 1
    done
    wait "$saver" || { say "a save failed during the backups"; return 1; }
    for i in 1 2 3 4 5 6 7 8; do
        "$ADMIN" --database "$SCRATCH/backup$i.mdb" check || return 1
    done
}
check "backups taken while saves go on pass check" backups_while_saving

# --- restoring ----------------------------------------------------------------
restore_backup() {
    local before; before=$(owner_of "$RUN/data/calendar.mdb")
    "$ADMIN" --database "$DB" backup "$SCRATCH/known.mdb" || return 1
    save 19980720.dat replaced || return 1
    "$ADMIN" --database "$DB" restore "$SCRATCH/known.mdb" || return 1
    [ "$(owner_of "$RUN/data/calendar.mdb")" = "$before" ] ||
        { say "owner and mode $before became $(owner_of "$RUN/data/calendar.mdb")"; return 1; }
    page_has "date=19980720.dat" "Meeting at 10:00" || return 1
    save 19980728.dat after-restore && page_has "month=199807" "after-restore"
}
check "restore puts the backup back and saves still work" restore_backup

# --- export -------------------------------------------------------------------
export_roundtrip() {
    "$ADMIN" --database "$DB" export "$SCRATCH/entries.jsonl" || return 1
    grep -qF '{"date": "19980721.dat", "text": null}' "$SCRATCH/entries.jsonl" || return 1
    "$ADMIN" --database "$SCRATCH/copy.mdb" import "$SCRATCH/entries.jsonl" || return 1
    "$ADMIN" --database "$SCRATCH/copy.mdb" export | cmp -- "$SCRATCH/entries.jsonl" -
}
check "the export imports back to the same entries" export_roundtrip

kill -INT -- "-$GROUP" 2>/dev/null; wait "$GROUP" 2>/dev/null; GROUP=
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" = 0 ]
