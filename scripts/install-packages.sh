#!/usr/bin/env bash
# Installs the Debian packages named as arguments that are not installed yet,
# in one apt-get call, with sudo when not root. Quiet when everything is there.
# Waits for another apt client instead of failing: our own calls queue on a
# lock file, others' hold of the dpkg lock is waited out by apt itself, and
# the package lists' lock (which apt-get update does not wait for) is tried
# again for a while.
set -euo pipefail
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
((${#missing[@]})) || exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
lock=/tmp/calendar-apt.lock
[ -e "$lock" ] || { : >>"$lock" && chmod 0666 "$lock"; } 2>/dev/null || true
exec {held}<"$lock"
flock -w 1200 "$held" || { echo "another install held $lock for 20 minutes" >&2; exit 1; }
tries=60
until "${apt_get[@]}" update -qq; do
  tries=$((tries - 1))
  [ "$tries" -gt 0 ] || exit 1
  echo "apt-get update failed; trying again in 10 s" >&2
  sleep 10
done
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
