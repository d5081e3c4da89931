#!/usr/bin/env bash
# Builds with site settings that hold text a C++ literal would choke on
# (quotes, backslashes, trigraphs, CMake's own markers, Japanese) and
# checks that the program carries each value byte for byte.
#   site_settings_test.sh CMAKE CXX_COMPILER
set -euo pipefail
cmake=$1 cxx=$2
repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

names=(WEBMASTER_ADDRESS MAINTAINER_ADDRESS MAINTAINER_NAME GENERATOR_ADDRESS)
values=(
    'web"master\@example.org\'
    $'a\\nb\tc;d@CALENDAR_MAINTAINER_NAME@${x}'
    '山田 "Taro" \太郎\ ｶﾅ'
    'http://example.org/?q="1"\x41??=??/\'
)
args=()
for i in "${!names[@]}"; do args+=("-DCALENDAR_${names[$i]}=${values[$i]}"); done

"$cmake" -S "$repo" -B "$scratch" -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$cxx" "${args[@]}" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; echo "not ok - configure"; exit 1; }
"$cmake" --build "$scratch" --target print_site_settings >>"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; echo "not ok - build"; exit 1; }

failed=0
mapfile -d '' -t built < <("$scratch/print_site_settings")
for i in "${!names[@]}"; do
    if [ "${built[$i]-}" = "${values[$i]}" ]; then
        echo "ok - ${names[$i]}"
    else
        echo "not ok - ${names[$i]}: built as '${built[$i]-}', given '${values[$i]}'"; failed=1
    fi
done
exit "$failed"
