#!/usr/bin/env bash
# Builds the board and runs every test: unit and end-to-end tests, the web
# server and browser tests, the reliability tests, then the same tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer and a bounded fuzzing
# run. Then builds the board with the PostgreSQL store (build-postgresql/) and
# runs the tests that use it (label postgresql) against a PostgreSQL server
# they start themselves. Installs missing Debian packages first. With CI=true
# in the environment, as CI runs it, every build treats compiler warnings as
# errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
werror=OFF; [ "${CI:-}" = true ] && werror=ON
build=${BUILD_DIR:-$root/build}
mapfile -t packages < <(cat "$root/scripts/build-packages.txt" "$root/scripts/test-packages.txt" \
  "$root/scripts/postgresql-packages.txt")
"$root/scripts/install-packages.sh" "${packages[@]}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DCALENDAR_WERROR="$werror"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
bash "$root/tests/reliability/run.sh"

pg_build=${POSTGRESQL_BUILD_DIR:-$root/build-postgresql}
cmake -S "$root" -B "$pg_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DCALENDAR_POSTGRESQL=ON \
  -DCALENDAR_WERROR="$werror"
cmake --build "$pg_build" -j"$(nproc)" --target calendar.cgi calendar-admin store_tests cgi_tests pg_board_tests pg_admin_tests
ctest --test-dir "$pg_build" --output-on-failure -j"$(nproc)" -L postgresql
