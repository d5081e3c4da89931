#!/usr/bin/env bash
# The heavier reliability checks, for CI after the normal build and tests:
#   1. every test (unit, end-to-end, reliability) built with AddressSanitizer
#      and UndefinedBehaviorSanitizer, run once with ctest;
#   2. each libFuzzer target run for a bounded time from the committed seeds.
# Installs what it needs from Debian's packages (clang and its runtime among
# them) and builds in its own directory, so it can run from a fresh clone.
#
#   bash tests/reliability/run.sh            # both
#   bash tests/reliability/run.sh sanitize   # only 1
#   bash tests/reliability/run.sh fuzz       # only 2
#
# Settings (environment): FUZZ_SECONDS per target (default 60),
# CHECKED_BUILD_DIR (default build-checked in the repository); with CI=true,
# compiler warnings are errors.
# Exits non-zero when a test fails or a fuzzer finds a crash, a leak, a
# timeout or an ill-formed response; the input that did it is kept and named.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
what=${1:-all}
fuzz_seconds=${FUZZ_SECONDS:-60}
build=${CHECKED_BUILD_DIR:-$root/build-checked}
werror=OFF; [ "${CI:-}" = true ] && werror=ON

mapfile -t packages < <(cat "$root/scripts/build-packages.txt" "$root/scripts/test-packages.txt")
"$root/scripts/install-packages.sh" "${packages[@]}" clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCALENDAR_STATIC=OFF -DCALENDAR_SANITIZE=ON -DCALENDAR_FUZZ=ON -DCALENDAR_WERROR="$werror" >/dev/null
cmake --build "$build" -j2 >/dev/null

status=0

if [ "$what" = all ] || [ "$what" = sanitize ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  start=$SECONDS
  # The Debian package test builds its own program from the sources, with
  # Debian's flags, not this one: it runs in the normal build's tests only.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$build" -j2 --output-on-failure -LE debian || status=1
  echo "sanitizer tests: $((SECONDS - start)) s"
fi

if [ "$what" = all ] || [ "$what" = fuzz ]; then
  # The request fuzzer keeps its database beside its executable: a copy runs
  # in a scratch directory, in memory where there is a tmpfs.
  scratch_parent=/dev/shm; [ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
  scratch=$(mktemp -d "$scratch_parent/calendar-fuzz-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$root/test-artifacts"
  for name in form_data code_page request fastcgi multipart; do
    echo "== fuzzing $name for $fuzz_seconds s"
    mkdir -p "$scratch/$name/corpus"
    cp "$build/fuzz/fuzz_$name" "$scratch/$name/"
    max_len=4096; [ "$name" = code_page ] || max_len=40000
    log=$scratch/$name/log
    if (cd "$scratch/$name" && LSAN_OPTIONS=suppressions=$root/fuzz/lsan-suppressions.txt \
          ./"fuzz_$name" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
          -malloc_limit_mb=1024 -max_len="$max_len" -print_final_stats=1 \
          -artifact_prefix="$root/test-artifacts/fuzz-$name-" \
          corpus "$root/fuzz/corpus/$name") >"$log" 2>&1; then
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
