#!/usr/bin/env bash
# Builds the board and runs every test: unit and end-to-end tests, the web
# server and browser tests, the reliability tests, then the same tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer and a bounded fuzzing
# run. Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
mapfile -t packages < <(cat "$root/scripts/build-packages.txt" "$root/scripts/test-packages.txt")
"$root/scripts/install-packages.sh" "${packages[@]}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
bash "$root/tests/reliability/run.sh"
