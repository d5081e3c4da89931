#!/usr/bin/env bash
# The heavier reliability checks, for CI after the normal build and tests, in
# one build (build-checked) with AddressSanitizer and UndefinedBehaviorSanitizer,
# the PostgreSQL store and the libFuzzer targets:
#   build        configure and build it
#   sanitize     the tests of the program's own code (unit, end-to-end, store,
#                admin tool, reliability), run once with ctest; not those of a
#                web server's, a browser's or Debian's configuration (labels
#                server, debian) nor the checks of the sources (label source)
#   postgresql   the tests on a PostgreSQL server they start (label postgresql)
#   fuzz         each libFuzzer target run for a bounded time from the
#                committed seeds, one per core at a time
# Installs what it needs from Debian's packages (clang and its runtime among
# them), so it can run from a fresh clone.
#
#   bash tests/reliability/run.sh            # all four, in that order
#   bash tests/reliability/run.sh fuzz       # only the fuzzers (builds first when needed)
#
# Settings (environment): FUZZ_SECONDS per target (default 30),
# CHECKED_BUILD_DIR (default build-checked in the repository); with CI=true,
# compiler warnings are errors. Builds go through ccache when it is installed.
# Exits non-zero when a test fails or a fuzzer finds a crash, a leak, a
# timeout or an ill-formed response; the input that did it is kept and named.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
what=${1:-all}
fuzz_seconds=${FUZZ_SECONDS:-30}
build=${CHECKED_BUILD_DIR:-$root/build-checked}
werror=OFF; [ "${CI:-}" = true ] && werror=ON
jobs=$(nproc)
test_jobs=$((jobs + 1))  # as in scripts/test.sh
case $what in all|build|sanitize|postgresql|fuzz) ;; *) echo "usage: $0 [all|build|sanitize|postgresql|fuzz]" >&2; exit 64 ;; esac

status=0
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1

if [ "$what" = all ] || [ "$what" = build ] || ! [ -f "$build/CMakeCache.txt" ]; then
  mapfile -t packages < <(cat "$root/scripts/build-packages.txt" "$root/scripts/test-packages.txt" \
    "$root/scripts/postgresql-packages.txt")
  "$root/scripts/install-packages.sh" "${packages[@]}"
  launcher=()
  command -v ccache >/dev/null &&
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCALENDAR_STATIC=OFF -DCALENDAR_SANITIZE=ON -DCALENDAR_FUZZ=ON -DCALENDAR_POSTGRESQL=ON \
    -DCALENDAR_WERROR="$werror" "${launcher[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
fi

if [ "$what" = all ] || [ "$what" = sanitize ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ctest --test-dir "$build" -j"$test_jobs" --output-on-failure -LE 'server|debian|source|postgresql' || status=1
fi

if [ "$what" = all ] || [ "$what" = postgresql ]; then
  echo "== tests on PostgreSQL, under the sanitizers"
  ctest --test-dir "$build" -j"$test_jobs" --output-on-failure -L postgresql || status=1
fi

if [ "$what" = all ] || [ "$what" = fuzz ]; then
  # The request fuzzer keeps its database beside its executable: a copy runs
  # in a scratch directory, in memory where there is a tmpfs.
  scratch_parent=/dev/shm; [ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
  scratch=$(mktemp -d "$scratch_parent/calendar-fuzz-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$root/test-artifacts"
  # fuzz NAME: runs one fuzzer; its log goes to $scratch/NAME/log, its exit
  # status to $scratch/NAME/status.
  fuzz() {
    local name=$1 max_len=40000
    [ "$name" = code_page ] && max_len=4096
    mkdir -p "$scratch/$name/corpus"
    cp "$build/fuzz/fuzz_$name" "$scratch/$name/"
    cd "$scratch/$name" && LSAN_OPTIONS=suppressions=$root/fuzz/lsan-suppressions.txt \
      ./"fuzz_$name" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=1024 -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$root/test-artifacts/fuzz-$name-" \
      corpus "$root/fuzz/corpus/$name" >log 2>&1
    echo $? >status
  }
  names=(form_data code_page request fastcgi multipart)
  echo "== fuzzing ${names[*]} for $fuzz_seconds s each, $jobs at a time"
  for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    (set +e; fuzz "$name") &
  done
  wait
  for name in "${names[@]}"; do
    log=$scratch/$name/log
    if [ "$(cat "$scratch/$name/status" 2>/dev/null)" = 0 ]; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      echo "$name: $runs executions, no finding"
    else
      status=1
      tail -n 60 "$log"
      echo "$name: FINDING; the input is in $root/test-artifacts/"
    fi
  done
fi

exit $status
