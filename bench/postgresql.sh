#!/usr/bin/env bash
# The month page's cost on each store, in one run: builds the default static
# board (build-bench/) and the board with the PostgreSQL store
# (build-bench-postgresql/), starts a throw-away PostgreSQL server, runs
# store_bench and prints a Markdown table. See bench/README.md.
#   BENCH_ROUNDS  rounds (default 101)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
static_build=${BENCH_BUILD_DIR:-$root/build-bench}
pg_build=${BENCH_POSTGRESQL_BUILD_DIR:-$root/build-bench-postgresql}
"$root/scripts/install-packages.sh" cmake make g++ gcc libc6-dev libsqlite3-dev pkg-config libpq-dev postgresql >&2
cmake -S "$root" -B "$static_build" -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$static_build" -j2 --target calendar.cgi >&2
cmake -S "$root" -B "$pg_build" -DCMAKE_BUILD_TYPE=Release -DCALENDAR_POSTGRESQL=ON >&2
cmake --build "$pg_build" -j2 --target store_bench >&2

state=$(mktemp -d)
trap 'bash "$root/tests/postgresql/test_server.sh" stop "$state"; rm -rf "$state"' EXIT
bash "$root/tests/postgresql/test_server.sh" start "$state"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$pg_build/bench/store_bench" --sqlite-cgi "$static_build/calendar.cgi" \
  --socket-url "$(cat "$state/conninfo")" \
  --tcp-url "$(cat "$state/password_conninfo") password=right-secret" \
  --rounds "${BENCH_ROUNDS:-101}"
