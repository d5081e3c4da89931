#!/usr/bin/env bash
# Measures the README's site owner's path from a fresh Debian 12 (a minimal
# root made by mmdebstrap, its package lists emptied as on a new machine,
# network as the machine has it) to a first entry
# saved: the commands the install guide gives, each timed, for the Debian
# package and for the source install (a save behind the login), and the
# README's scripts/serve.sh (a save with no login), each in a root of its own;
# the shared host's commands are timed by tests/debian/run.sh's archive part.
# A measurement, not a test (not in CTest): prints one line per command and
# the total per path. Root only. DEBIAN_TEST_DIR as for run.sh.
set -uo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"
[ "$(id -u)" -eq 0 ] || die "root only"
work=${DEBIAN_TEST_DIR:-$REPO_DIR/build/debian-test}/paths
install -d -- "$work"
fresh=$work/fresh-bookworm.tar
[ -s "$fresh" ] || mmdebstrap --variant=minbase --include=ca-certificates \
    --aptopt='Acquire::Check-Valid-Until "false"' bookworm "$fresh" >"$work/mmdebstrap.log" 2>&1 ||
    die "mmdebstrap failed"

# The install guide's commands, read from its blocks (the first ```sh block
# after the paragraph that starts with LEAD), in order: comments dropped,
# "git clone" stood in for by a copy of the work tree into
# /root/calendar-board, and the commands after it run there. The web server
# and the login that follow are the README's too, written out here.
readme_block() { # LEAD
    awk -v lead="$1" 'index($0, lead) == 1 { found = 1 }
        found && /^```sh$/ { inside = 1; next }
        inside && /^```$/ { exit }
        inside { print }' "$REPO_DIR/doc/install.md" |
        sed 's/[[:space:]][[:space:]]*#.*$//' |
        awk '/^git clone / { cloned = 1; next } cloned { print "cd /root/calendar-board && " $0; next } { print }'
}
package_install=$(readme_block '## The Debian package')
source_install=$(readme_block '## From source')
[ -n "$package_install" ] && [ -n "$source_install" ] || die "no install commands found in doc/install.md"
declare -A paths
paths[package]="$package_install
apt-get install -y apache2
a2enmod cgid
apachectl restart
apt-get install -y apache2-utils
install -d -m 0755 /etc/calendar-board
printf \"%s\\n\" secret-for-measuring | htpasswd -ciB /etc/calendar-board/htpasswd editor
chgrp www-data /etc/calendar-board/htpasswd && chmod 0640 /etc/calendar-board/htpasswd
a2enconf calendar-board-login
apachectl graceful"
paths[source]="$source_install
apt-get install -y apache2
cp /root/calendar-board/deploy/apache/calendar-board.conf /root/calendar-board/deploy/apache/calendar-board-login.conf /etc/apache2/conf-available/ && a2enconf calendar-board
a2enmod cgid
apachectl restart
apt-get install -y apache2-utils
printf \"%s\\n\" secret-for-measuring | htpasswd -ciB /etc/calendar-board/htpasswd editor
chgrp www-data /etc/calendar-board/htpasswd && chmod 0640 /etc/calendar-board/htpasswd
a2enconf calendar-board-login
apachectl graceful"

# The developer's way: the README's first command, in a clone, serving the
# board with no login.
paths[developer]="apt-get update
apt-get install git
cd /root/calendar-board && scripts/serve.sh PORT"
declare -A save_url=([package]=calendar [source]=calendar [developer]=calendar.cgi)

port=
free_port port
for path in package source developer; do
    root=$work/root-$path
    rm -rf -- "$root"; install -d -- "$root"; tar -xf "$fresh" -C "$root"
    install -d "$root/root/calendar-board" &&
        git -C "$REPO_DIR" ls-files -co --exclude-standard -z |
        tar -C "$REPO_DIR" --null -T - -cf - | tar -xf - -C "$root/root/calendar-board"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    printf '%s\n' "${paths[$path]}" >"$root/root/commands"
    cat >"$root/root/run" <<'INNER'
#!/bin/bash
export DEBIAN_FRONTEND=noninteractive
# A fresh machine's package lists are empty: the guide's commands must fetch them.
rm -rf /var/lib/apt/lists/*
# The site owner answers apt's question with "Y".
echo 'APT::Get::Assume-Yes "true";' >/etc/apt/apt.conf.d/90site-owner-answers-yes
port=$1 save_url=$2 start=$SECONDS n=0
while IFS= read -r line; do
    t=$SECONDS n=$((n + 1))
    case $line in
    "apachectl restart") sed -i "s/^Listen 80\$/Listen 127.0.0.1:$port/" /etc/apache2/ports.conf ;;
    *"scripts/serve.sh PORT")
        # It serves in the foreground: left running, as in a second terminal,
        # once it prints the board's URL.
        line=${line%PORT}$port
        setsid bash -c "$line" </dev/null >/root/serve.log 2>&1 &
        until grep -q '^Calendar board: ' /root/serve.log; do
            kill -0 $! 2>/dev/null || { echo "FAILED: $line"; tail -5 /root/serve.log; exit 1; }
            sleep 1
        done
        printf '%4d s  %s\n' $((SECONDS - t)) "$line"
        continue ;;
    esac
    bash -c "$line" </dev/null >>/root/log 2>&1 || { echo "FAILED: $line"; tail -5 /root/log; exit 1; }
    printf '%4d s  %s\n' $((SECONDS - t)) "$line"
done </root/commands
apt-get install -y curl >>/root/log 2>&1
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.2; done
status=$(curl -s -o /dev/null -w '%{http_code}' -u editor:secret-for-measuring \
    --data 'hidden=20240229.dat&S1=%94z%94%F5&B2=%91%97%90M' "http://127.0.0.1:$port/$save_url")
printf '%d commands, %d s to a saved entry (save: status %s)\n' "$n" $((SECONDS - start)) "$status"
apachectl stop >/dev/null 2>&1
INNER
    say "== $path path"
    unshare --mount --pid --fork --kill-child -- bash -c '
        mount --bind /dev "$1/dev" && mount -t proc proc "$1/proc" &&
        exec chroot "$1" /bin/bash /root/run "$2" "$3"' _ "$root" "$port" "${save_url[$path]}"
    grep -q " $root/" /proc/self/mounts || rm -rf -- "$root"
done
