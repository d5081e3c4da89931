#!/usr/bin/env bash
# Installs the locked holiday list from npm when it is missing or the lock
# changed, then compares the computed holidays with it.
#   tests/holidays/run.sh HOLIDAY_DATA_CHECK
# CALENDAR_NO_INSTALL=1 skips (exit 77) instead of installing what is missing.
set -euo pipefail
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
check=$1
. "$here/../../scripts/common.sh"

data=$here/node_modules/@holiday-jp/holiday_jp/lib/holidays.js
# npm's own copy of the lock in node_modules is written in another form.
installed_lock=$here/node_modules/.installed-package-lock.json
if ! cmp -s "$here/package-lock.json" "$installed_lock" 2>/dev/null || [ ! -f "$data" ]; then
    if [ "${CALENDAR_NO_INSTALL:-}" = 1 ]; then
        say "skipped: run npm ci in $here"
        exit 77
    fi
    command -v npm >/dev/null || ensure_packages npm
    (cd -- "$here" && npm ci --no-audit --no-fund >&2) || die "npm ci failed"
    cp -- "$here/package-lock.json" "$installed_lock"
fi
exec "$check" "$data"
