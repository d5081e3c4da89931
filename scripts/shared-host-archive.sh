#!/usr/bin/env bash
# Packs the board for a rented shared host: the static calendar.cgi, the
# .htaccess and the settings file, in the directory the site owner uploads;
# beside it the guide, the licence and the notices of the libraries the
# static program holds (which go with every copy passed on).
#
#   scripts/shared-host-archive.sh CALENDAR_CGI OUTPUT.tar.gz
#
# The program must be the static build (the default): a host runs it as it
# was uploaded, whatever libraries it has.
set -euo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/common.sh"

[ $# -eq 2 ] || die "usage: $0 CALENDAR_CGI OUTPUT.tar.gz"
exe=$1 out=$2
[ -x "$exe" ] || die "not an executable file: $exe"
# A dynamic program would fail on a host with other library versions.
if LC_ALL=C readelf -d -- "$exe" | grep -q '(NEEDED)'; then
    die "$exe is linked dynamically: build it with -DCALENDAR_STATIC=ON (the default)"
fi

stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
board=$stage/calendar-board/calendar
install -d -m 0755 -- "$board"
install -m 0755 -- "$exe" "$board/calendar.cgi"
install -m 0644 -- "$REPO_DIR/deploy/shared-host/htaccess" "$board/.htaccess"
install -m 0644 -- "$REPO_DIR/deploy/calendar.conf" "$board/calendar.conf"
install -m 0644 -- "$REPO_DIR/doc/guide-ja.md" "$stage/calendar-board/guide-ja.md"
install -m 0644 -- "$REPO_DIR/LICENSE" "$stage/calendar-board/LICENSE"
install -m 0644 -- "$REPO_DIR/doc/third-party-notices.txt" "$stage/calendar-board/third-party-notices.txt"
tar --owner=0 --group=0 --numeric-owner --sort=name -C "$stage" -czf "$out.tmp" calendar-board
mv -- "$out.tmp" "$out"
say "wrote $out"
