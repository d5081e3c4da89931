#!/usr/bin/env bash
# Measures calendar.cgi against the floor (a static C program writing the
# month page in one write): spawned directly as a server spawns a CGI
# program, then served by lighttpd and loaded by wrk on 127.0.0.1; then the
# text decoding micro-benchmarks. Installs what it needs, builds, prints
# Markdown tables. See bench/README.md.
#
# Environment (all optional):
#   BENCH_BUILD_DIR    build directory (default: build-bench in the repository)
#   BENCH_CMAKE_ARGS   more CMake arguments, e.g. -DCALENDAR_STATIC=OFF
#   BENCH_ROUNDS       rounds of the spawn benchmark (default 101, at least 10)
#   BENCH_CGI          the calendar.cgi to measure (default: the one built)
#   BENCH_BASELINES    other calendar.cgi builds (blank-separated paths), run
#                      in the same rounds of the spawn benchmark
#   BENCH_WRK_SECONDS  length of one wrk run (default 5)
#   BENCH_WRK_ROUNDS   wrk runs per program and page, alternating (default 3)
#   BENCH_WRK_CONNECTIONS  concurrent connections of wrk (default 4)
#   BENCH_PARTS        which parts to run (default "spawn server micro history")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
rounds=${BENCH_ROUNDS:-101}
wrk_seconds=${BENCH_WRK_SECONDS:-5}
wrk_rounds=${BENCH_WRK_ROUNDS:-3}
wrk_connections=${BENCH_WRK_CONNECTIONS:-4}
parts=" ${BENCH_PARTS:-spawn server micro history} "
cgi=${BENCH_CGI:-$build/calendar.cgi}

install_packages() {
  "$root/scripts/install-packages.sh" cmake make g++ gcc libc6-dev binutils file libsqlite3-dev libbenchmark-dev \
    lighttpd wrk >&2
}

build_programs() {
  # shellcheck disable=SC2086 # BENCH_CMAKE_ARGS is a list of arguments
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release ${BENCH_CMAKE_ARGS:-} >&2
  cmake --build "$build" -j2 --target calendar.cgi cgi_bench rss_probe codec_bench history_bench >&2
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Requests per second of one wrk run; fails on errors or non-2xx answers.
requests_per_second() {
  local url=$1 script=$2 out
  out=$(wrk -t1 -c"$wrk_connections" -d"${wrk_seconds}s" ${script:+-s "$script"} "$url")
  if grep -qE "Non-2xx|Socket errors" <<<"$out"; then
    echo "wrk reported errors for $url:" >&2
    echo "$out" >&2
    return 1
  fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

# A wrk script that posts the given bodies in turn.
post_script() {
  local file=$1 body
  shift
  {
    echo 'local bodies = {'
    for body in "$@"; do echo "  [[$(cat "$body")]],"; done
    echo '}'
    echo 'local n = 0'
    echo 'wrk.method = "POST"'
    echo 'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"'
    echo 'request = function()'
    echo '  n = n + 1'
    echo '  return wrk.format(nil, nil, nil, bodies[n % #bodies + 1])'
    echo 'end'
  } >"$file"
}

start_server() {
  local port
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi  # taken
    cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/site"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/error.log"
server.modules = ( "mod_cgi" )
cgi.assign = ( ".cgi" => "" )
CONF
    lighttpd -D -f "$work/lighttpd.conf" &
    server_pid=$!
    for _ in $(seq 50); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        base_url="http://127.0.0.1:$port"
        return 0
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  done
  echo "lighttpd did not start; its log:" >&2
  cat "$work/error.log" >&2 || true
  return 1
}

stop_server() {
  if [[ -n ${server_pid:-} ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}

# One row of the server table: floor and calendar.cgi alternate, each run
# wrk_seconds long; the ratio is the median of the per-round ratios.
server_row() {
  local name=$1 query=$2 script=$3 round floor board ratios=() floors=() boards=()
  for round in $(seq "$wrk_rounds"); do
    if ((round % 2)); then
      floor=$(requests_per_second "$base_url/floor.cgi$query" "$script")
      board=$(requests_per_second "$base_url/calendar.cgi$query" "$script")
    else
      board=$(requests_per_second "$base_url/calendar.cgi$query" "$script")
      floor=$(requests_per_second "$base_url/floor.cgi$query" "$script")
    fi
    floors+=("$floor")
    boards+=("$board")
    ratios+=("$(awk -v b="$board" -v f="$floor" 'BEGIN {printf "%.3f", b / f}')")
  done
  printf '| %s | %.0f | %.0f | %.2f | ≥ 0.6 |\n' "$name" \
    "$(printf '%s\n' "${floors[@]}" | median)" "$(printf '%s\n' "${boards[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}

run_spawn_part() {
  local baselines=() path
  for path in ${BENCH_BASELINES:-}; do baselines+=(--baseline "$path"); done
  echo
  echo "## Spawned directly (posix_spawn, output read from a pipe, wait4)"
  echo
  "$build/bench/cgi_bench" --cgi "$cgi" --rounds "$rounds" "${baselines[@]}"
}

run_server_part() {
  "$build/bench/cgi_bench" --cgi "$cgi" --prepare "$work/site"
  post_script "$work/save-same.lua" "$work/site/save-same.body"
  post_script "$work/save-new.lua" "$work/site/save-new.body" "$work/site/save-same.body"
  start_server
  echo
  echo "## Through lighttpd $(lighttpd -v | awk '{print $1}' | cut -d/ -f2) and wrk (-t1 -c$wrk_connections, ${wrk_seconds} s a run, $wrk_rounds runs each)"
  echo
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| page | floor req/s | calendar.cgi req/s | ratio | target |"
  echo "|---|---:|---:|---:|---:|"
  server_row month "?month=199807" ""
  server_row editor "?date=19980720.dat" ""
  server_row "save, same text" "" "$work/save-same.lua"
  server_row "save, new text" "" "$work/save-new.lua"
  echo
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  stop_server
}

run_micro_part() {
  echo
  echo "## Form decoding and code-page conversion (Google Benchmark)"
  echo
  echo '```'
  "$build/bench/codec_bench" --benchmark_min_time=0.2 2>&1
  echo '```'
}

run_history_part() {
  echo
  echo "## A save with the history against one without (one durable commit each, on disk)"
  echo
  (cd "$build" && "$build/bench/history_bench")  # on the build's disk, not a tmpfs
}

install_packages
build_programs
work=$(mktemp -d "${TMPDIR:-/tmp}/calendar-bench-XXXXXX")
server_pid=
trap 'stop_server; rm -rf "$work"' EXIT

echo "# calendar.cgi benchmark"
echo
echo "$(nproc) cores, $(uname -sr); $cgi: $(file -b "$cgi" | cut -d, -f1-2,4 | tr -s ' ')"
if [[ $parts == *" spawn "* ]]; then run_spawn_part; fi
if [[ $parts == *" server "* ]]; then run_server_part; fi
if [[ $parts == *" micro "* ]]; then run_micro_part; fi
if [[ $parts == *" history "* ]]; then run_history_part; fi
