#!/usr/bin/env bash
# The man pages are the one reference: calendar.conf(5) has an entry for
# every key of the settings file and calendar-admin(1) one for every command,
# both lists read from the sources (src/site/settings_file.cpp,
# src/admin/command_table.cpp and the commands' own files), so a new key or
# command fails this until its page has it. The package ships every page of
# doc/man. The two guides for site owners, README.md and doc/guide-ja.md,
# link to the pages instead of repeating them, and no guide gives a root
# command with sudo.
set -uo pipefail
repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/../.." && pwd)
conf_page=$repo/doc/man/calendar.conf.5
admin_page=$repo/doc/man/calendar-admin.1

mapfile -t keys < <(grep -o '{"[a-z_]*", Set' "$repo/src/site/settings_file.cpp" | sed 's/^{"\([a-z_]*\)".*/\1/')
commands=()
for variable in $(grep -o '&k[A-Za-z]*Command' "$repo/src/admin/command_table.cpp" | cut -c2-); do
    name=$(grep -h -A1 "^const AdminCommand $variable = {" "$repo"/src/admin/command_*.cpp |
        sed -n '2s/^ *"\([a-z-]*\)".*/\1/p')
    [ -n "$name" ] || { echo "no name found for $variable in src/admin/command_*.cpp"; exit 1; }
    commands+=("$name")
done
# Lists that came out empty would pass whatever the pages say.
[ "${#keys[@]}" -ge 10 ] && [ "${#commands[@]}" -ge 10 ] ||
    { echo "read ${#keys[@]} keys and ${#commands[@]} commands: the sources' form changed"; exit 1; }

passed=0 failed=0
result() { # OK DESCRIPTION [WHAT FAILED]
    if [ "$1" = 0 ]; then
        passed=$((passed + 1)); printf 'ok - %s\n' "$2"
    else
        failed=$((failed + 1)); printf 'not ok - %s: %s\n' "$2" "$3"
    fi
}

# The name each tagged paragraph (.TP) of a page begins with: ".B key",
# ".BI import-access ...", ".BI "copy \-\-to" ..." all give their first word.
entries() { # PAGE
    awk 'tp { sub(/^\.B[IR]? "?/, ""); sub(/[ "].*/, ""); gsub(/\\-/, "-"); print } { tp = /^\.TP/ }' "$1"
}

# Each of NAMES has an entry in PAGE.
page_has_entries() { # PAGE WHAT NAME...
    local page=$1 what=$2 name listed missing=()
    shift 2
    listed=$(entries "$page")
    for name; do
        grep -qxF -- "$name" <<<"$listed" || missing+=("$name")
    done
    result "${#missing[@]}" "${page##*/} has an entry for every $what" "no entry for ${missing[*]}"
}
page_has_entries "$conf_page" "settings key" "${keys[@]}"
page_has_entries "$admin_page" command "${commands[@]}"

missing=()
for page in "$repo"/doc/man/*.[0-9]; do
    grep -qxF -- "doc/man/${page##*/}" "$repo/debian/calendar-board.manpages" || missing+=("${page##*/}")
done
result "${#missing[@]}" "the package installs every man page" "not in debian/calendar-board.manpages: ${missing[*]}"

for guide in "$repo/README.md" "$repo/doc/guide-ja.md"; do
    missing=()
    for page in calendar.conf.5 calendar-admin.1; do
        grep -Eq "\]\(([a-z./]*/)?man/$page\)" -- "$guide" || missing+=("$page")
    done
    result "${#missing[@]}" "${guide#"$repo"/} links to the man pages" "no link to ${missing[*]}"
done

# One form for root commands: typed as root, so no command in a code block
# starts with sudo, which a minimal Debian lacks.
for guide in "$repo/README.md" "$repo"/doc/*.md; do
    with_sudo=$(awk '/^ *```/ { block = !block; next } block && /^ *sudo / { print FILENAME ":" FNR ": " $0 }' "$guide")
    [ -z "$with_sudo" ]
    result $? "${guide#"$repo"/} gives root commands without sudo" "$with_sudo"
done
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
