#!/usr/bin/env bash
# One version number: the CMake project's is the one both programs print, the
# Debian changelog's newest entry and NEWS.md's newest heading; calendar.cgi
# answers --version only from a shell, never to a web request.
#   version_test.sh VERSION CALENDAR_CGI CALENDAR_ADMIN
set -uo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"
version=$1 cgi=$2 admin=$3
SCRATCH=$(mktemp -d)
trap 'rm -rf -- "$SCRATCH"' EXIT
passed=0 failed=0

prints() { # EXPECTED COMMAND...: standard output and exit status 0
    local want=$1 got; shift
    got=$("$@") || { echo "exit status $?" >&2; return 1; }
    [ "$got" = "$want" ] || { echo "printed \"$got\", expected \"$want\"" >&2; return 1; }
}
check "calendar.cgi --version" prints "calendar.cgi $version" env -i "$cgi" --version
check "calendar-admin --version" prints "calendar-admin $version" env -i "$admin" --version
check "the Debian changelog's newest entry" \
    prints "$version" dpkg-parsechangelog -l "$REPO_DIR/debian/changelog" -S Version
check "NEWS.md's newest heading" prints "## $version" sed -n '/^## /{p;q}' "$REPO_DIR/NEWS.md"
# Any other argument from a shell: the version and a usage line, status 64.
other() { "$cgi" --help 2>"$SCRATCH/err"; [ $? -eq 64 ] && grep -qx "calendar.cgi $version" "$SCRATCH/err"; }
check "calendar.cgi with another argument says how it is used" other
# A query without "=" reaches a CGI program as arguments: still a page.
web_request() {
    env -i REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 QUERY_STRING=--version \
        SCRIPT_NAME=/cgi-bin/calendar.cgi SERVER_NAME=localhost "$cgi" --version >"$SCRATCH/page" 2>/dev/null
    head -1 "$SCRATCH/page" | grep -q '^Status: ' && ! grep -q "$version" "$SCRATCH/page"
}
check "a web request with --version as its query gets a page, not the version" web_request

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
