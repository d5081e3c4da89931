#!/usr/bin/env bash
# Both guides for site owners, README.md and doc/guide-ja.md, name every key
# of the settings file and every calendar-admin command. The lists are read
# from the sources (src/site/settings_file.cpp, src/admin/command_table.cpp
# and the commands' own files), so a new key or command fails this until both
# guides name it; and that neither gives a root command with sudo. A key
# counts as named as `key` or "key = "; a command as `command` or
# "calendar-admin [--database X] command".
set -uo pipefail
repo=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
guides=("$repo/README.md" "$repo/doc/guide-ja.md")

mapfile -t keys < <(grep -o '{"[a-z_]*", Set' "$repo/src/site/settings_file.cpp" | sed 's/^{"\([a-z_]*\)".*/\1/')
commands=()
for variable in $(grep -o '&k[A-Za-z]*Command' "$repo/src/admin/command_table.cpp" | cut -c2-); do
    name=$(grep -h -A1 "^const AdminCommand $variable = {" "$repo"/src/admin/command_*.cpp |
        sed -n '2s/^ *"\([a-z-]*\)".*/\1/p')
    [ -n "$name" ] || { echo "no name found for $variable in src/admin/command_*.cpp"; exit 1; }
    commands+=("$name")
done
# Lists that came out empty would pass whatever the guides say.
[ "${#keys[@]}" -ge 10 ] && [ "${#commands[@]}" -ge 10 ] ||
    { echo "read ${#keys[@]} keys and ${#commands[@]} commands: the sources' form changed"; exit 1; }

passed=0 failed=0
for guide in "${guides[@]}"; do
    missing=()
    for key in "${keys[@]}"; do
        grep -Eq "\`$key\`|(^|[^a-z_])$key = " -- "$guide" || missing+=("key $key")
    done
    for command in "${commands[@]}"; do
        grep -Eq "\`$command\`|calendar-admin( --database [^ ]+)? $command([^a-z-]|\$)" -- "$guide" ||
            missing+=("command $command")
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        passed=$((passed + 1)); printf 'ok - %s names every key and command\n' "${guide#"$repo"/}"
    else
        failed=$((failed + 1)); printf 'not ok - %s does not name: %s\n' "${guide#"$repo"/}" "${missing[*]}"
    fi
done
# One form for root commands: typed as root, so no command in a code block
# starts with sudo, which a minimal Debian lacks.
for guide in "${guides[@]}"; do
    with_sudo=$(awk '/^ *```/ { block = !block; next } block && /^ *sudo / { print FILENAME ":" FNR ": " $0 }' "$guide")
    if [ -z "$with_sudo" ]; then
        passed=$((passed + 1)); printf 'ok - %s gives root commands without sudo\n' "${guide#"$repo"/}"
    else
        failed=$((failed + 1)); printf 'not ok - %s gives commands with sudo:\n%s\n' "${guide#"$repo"/}" "$with_sudo"
    fi
done
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
