#!/usr/bin/env bash
# Builds the board and runs every test. Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
mapfile -t packages < "$root/scripts/build-packages.txt"
"$root/scripts/install-packages.sh" "${packages[@]}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
