#!/usr/bin/env bash
# End-to-end tests of the board in Debian's Chromium, driven by playwright-core
# (with axe-core), against the board served by scripts/serve.sh (lighttpd) on
# a free loopback port with a fresh run directory: board.test.mjs (the classic
# view, no settings file), then views.test.mjs (both views, at a phone's and a
# desktop's size, through the settings file beside the served program), then
# entry_markup.test.mjs (stored markup that would take over the page, in both
# views), and
# owner.test.mjs (the site owner undoing a vandal, behind a login of its own
# small web server).
#
#   tests/browser/run.sh [--fastcgi] [TEST...]   # --fastcgi: the board as FastCGI (serve.sh --fastcgi)
#                                                # TEST: board, views, entry_markup, owner (default: all)
#
# Settings: CALENDAR_CGI (use this program instead of building one),
# ARTIFACTS_DIR (screenshots; default test-artifacts/browser in the build directory),
# CALENDAR_NO_INSTALL=1 (skip, exit 77, instead of installing what is missing).
# Closes with "N passed, N failed"; exits non-zero when anything failed.
set -euo pipefail
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
serve_args=()
[ "${1:-}" = --fastcgi ] && { serve_args=(--fastcgi); shift; }
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(board views entry_markup owner)
. "$here/../../scripts/common.sh"

# Japanese fonts only make the screenshots legible; the checks read the DOM.
packages=(chromium lighttpd fonts-ipafont-gothic sqlite3)
# node and npm may come from outside Debian's packages; only install them when absent.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
if [ "${CALENDAR_NO_INSTALL:-}" = 1 ]; then
    for pkg in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' -- "$pkg" 2>/dev/null | grep -q 'ok installed' ||
            { say "skipped: $pkg is not installed"; exit 77; }
    done
    [ -d "$here/node_modules/playwright-core" ] && [ -d "$here/node_modules/@axe-core/playwright" ] ||
        { say "skipped: run npm ci in $here"; exit 77; }
fi
ensure_packages "${packages[@]}"

# Install the locked playwright-core when it is missing or the lock changed.
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.package-lock.json" 2>/dev/null ||
   [ ! -d "$here/node_modules/playwright-core" ]; then
    (cd -- "$here" && npm ci --no-audit --no-fund >&2) || die "npm ci failed"
fi

exe=$(board_executable)
scratch=$(mktemp -d)
chmod 0755 "$scratch"
server=
cleanup() {
    if [ -n "$server" ]; then
        kill -INT -- "-$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf -- "$scratch"
}
trap cleanup EXIT

free_port port
# Job control puts the server in its own process group, stopped as by Ctrl-C.
set -m
CALENDAR_CGI=$exe CALENDAR_RUN_DIR=$scratch/run "$REPO_DIR/scripts/serve.sh" ${serve_args[@]+"${serve_args[@]}"} "$port" \
    >"$scratch/serve.log" 2>&1 &
server=$!
set +m
tries=300
until grep -q '^Calendar board: ' "$scratch/serve.log"; do
    kill -0 "$server" 2>/dev/null && [ "$tries" -gt 0 ] ||
        { cat "$scratch/serve.log" >&2; printf '0 passed, 1 failed\n'; exit 1; }
    sleep 0.1; tries=$((tries - 1))
done

export ARTIFACTS_DIR=${ARTIFACTS_DIR:-${BUILD_DIR:-$REPO_DIR/build}/test-artifacts/browser${serve_args[0]:+-fastcgi}}
export BOARD_URL=http://127.0.0.1:$port/
export CALENDAR_CONF=$scratch/run/cgi-bin/calendar.conf BOARD_DATABASE=$scratch/run/data/calendar.mdb
status=0
for test in "${tests[@]}"; do
    CALENDAR_CGI=$exe timeout 480 node "$here/$test.test.mjs" 2>&1 | tee "$scratch/$test.log" || status=1
    # A run that broke off before its summary still ends with one.
    grep -Eq '^[0-9]+ passed, [0-9]+ failed$' "$scratch/$test.log" || { printf '0 passed, 1 failed\n'; status=1; }
done
[ "$status" -eq 0 ] || { say "server log:"; sed 's/^/    /' "$scratch/serve.log" >&2; }
say "screenshots: $ARTIFACTS_DIR"
exit "$status"
