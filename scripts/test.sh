#!/usr/bin/env bash
# Builds the board and runs every test, in stages, and ends with a table of
# each stage's time:
#   install          the Debian packages of scripts/*-packages.txt, in one apt-get call
#   build            the board and its tests (build/)
#   tests            every test of that build but the Debian package test
#   Debian           the Debian package test (label debian), run beside the
#                    other stages from the end of the build on; it builds its
#                    own program
#   sanitizer build  the board with AddressSanitizer and UndefinedBehaviorSanitizer,
#                    the PostgreSQL store and the fuzzers (tests/reliability/run.sh)
#   sanitizer tests  there, the tests of the program's own code (not those of a
#                    web server's, a browser's or Debian's configuration)
#   PostgreSQL       there, the tests on a PostgreSQL server they start themselves
#   fuzz             each fuzzer from its seeds for FUZZ_SECONDS, one per core
# With CI=true in the environment, as CI runs it, every build treats compiler
# warnings as errors. Builds go through ccache when it is installed. Runs every
# stage after a failed test too; exits non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
werror=OFF; [ "${CI:-}" = true ] && werror=ON
build=${BUILD_DIR:-$root/build}
jobs=$(nproc)
# Many tests wait on servers, browsers and disks: one test more than there
# are cores keeps the cores busy.
test_jobs=$((jobs + 1))
export CHECKED_BUILD_DIR=${CHECKED_BUILD_DIR:-$root/build-checked}
# Paths inside the clone count as relative in ccache's keys, so a clone in
# another folder (as each CI run's) finds the objects of the last one.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

status=0
rows=()
debian_pid=
debian_log=$build/debian-test.log
finish() {
  trap - EXIT
  [ -n "$debian_pid" ] && kill -- "-$debian_pid" 2>/dev/null
  printf '\n%-16s %8s  %s\n' stage time result
  printf '%s\n' "${rows[@]}"
  printf '%-16s %6d s  load %s\n' total "$SECONDS" "$(cut -d' ' -f1-3 /proc/loadavg)"
  exit "$status"
}
trap finish EXIT
row() { rows+=("$(printf '%-16s %6d s  %s' "$1" "$2" "$3")"); }

# stage NAME COMMAND...: runs COMMAND as the stage NAME and adds its row.
stage() {
  local name=$1 start=$SECONDS result=ok
  shift
  echo "== $name"
  "$@" || { result=FAILED; status=1; }
  row "$name" $((SECONDS - start)) "$result"
  [ "$result" = ok ]
}

install_all() {
  local packages
  mapfile -t packages < <(cat "$root/scripts/build-packages.txt" "$root/scripts/test-packages.txt" \
    "$root/scripts/postgresql-packages.txt")
  # node and npm may come from outside Debian's packages (the browser tests need them).
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
  "$root/scripts/install-packages.sh" "${packages[@]}"
}

build_board() {
  local launcher=()
  command -v ccache >/dev/null &&
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DCALENDAR_WERROR="$werror" \
    "${launcher[@]}" >/dev/null && cmake --build "$build" -j"$jobs"
}

# The Debian package test, as its ctest entry runs it, in the background;
# its log and, once done, its time and exit status go to files. In a
# process group of its own, ended as a whole if this script is stopped.
start_debian_test() {
  rm -f -- "$debian_log" "$debian_log.done"
  set -m
  (
    start=$SECONDS
    CALENDAR_CGI=$build/calendar.cgi DEBIAN_TEST_DIR=$build/debian-test \
      timeout 1800 bash "$root/tests/debian/run.sh" >"$debian_log" 2>&1
    echo "$? $((SECONDS - start))" >"$debian_log.done"
  ) &
  debian_pid=$!
  set +m
}

wait_for_debian_test() {
  wait "$debian_pid"
  debian_pid=
  local code=1 took=0 result
  [ -f "$debian_log.done" ] && read -r code took <"$debian_log.done"
  case $code in
    0) result=ok ;;
    77) result="skipped: $(grep -m1 '^skipped: ' "$debian_log" | cut -c10-)" ;;
    *) result=FAILED; status=1 ;;
  esac
  echo "== Debian"
  cat -- "$debian_log"
  row Debian "$took" "$result"
}

stage install install_all || exit
stage build build_board || exit
start_debian_test
stage tests ctest --test-dir "$build" --output-on-failure -j"$test_jobs" -LE debian
if stage "sanitizer build" bash "$root/tests/reliability/run.sh" build; then
  stage "sanitizer tests" bash "$root/tests/reliability/run.sh" sanitize
  stage PostgreSQL bash "$root/tests/reliability/run.sh" postgresql
  stage fuzz bash "$root/tests/reliability/run.sh" fuzz
fi
wait_for_debian_test
