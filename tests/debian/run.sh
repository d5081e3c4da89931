#!/usr/bin/env bash
# The Debian package and the shared-host archive, tried where they run and
# never on this machine's own system: builds the package from the repository
# with dpkg-buildpackage, checks it with lintian (no error, no warning), makes
# a minimal Debian 12 root with mmdebstrap (only the packages the test needs)
# and runs tests/debian/inside_root.sh there, in a mount and process namespace
# of its own, on a loopback port: the package installed, its first page and a
# save behind the login through Apache, remove and purge; then the archive in
# a user's public_html under suEXEC. The root goes with the test.
#
# Settings: CALENDAR_CGI (the static calendar.cgi for the archive; else built),
# DEBIAN_TEST_DIR (work directory, default build/debian-test; the root's
# tarball is kept there between runs), CALENDAR_NO_INSTALL=1 (skip, exit 77,
# instead of installing missing packages). Runs as root only (exit 77 else).
# Prints "N passed, N failed" and the time of each phase.
set -uo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"

[ "$(id -u)" -eq 0 ] || { say "skipped: makes a Debian root with chroot, so runs as root only"; exit 77; }
mapfile -t build_packages <"$REPO_DIR/scripts/build-packages.txt"
ensure_test_packages "${build_packages[@]}" dpkg-dev debhelper apache2-dev lintian mmdebstrap fakeroot git
EXE=$(board_executable) || exit 1

work=${DEBIAN_TEST_DIR:-$REPO_DIR/build/debian-test}
install -d -- "$work"
work=$(cd -- "$work" && pwd -P)
root=$work/root
SCRATCH=$work/scratch
rm -rf -- "$work/pkg" "$SCRATCH"
install -d -- "$work/pkg/src" "$SCRATCH"
started=$SECONDS
phase() { say "$1: $((SECONDS - started)) s"; }

# Only what the test runs in the root; the package's own dependencies come
# with it so that dpkg -i needs no network.
root_packages=apache2,apache2-utils,apache2-suexec-pristine,curl,libsqlite3-0,libgumbo1,libmdb3,libglib2.0-0
root_tar=$work/bookworm-$(printf '%s' "$root_packages" | sha256sum | cut -c1-12).tar
bootstrap_pid=
if ! [ -s "$root_tar" ]; then
    mmdebstrap --variant=minbase --include="$root_packages" \
        --aptopt='Acquire::Check-Valid-Until "false"' bookworm "$work/unfinished-root.tar" >"$work/mmdebstrap.log" 2>&1 &&
        mv -- "$work/unfinished-root.tar" "$root_tar" &
    bootstrap_pid=$!
fi

# The package, from the files of the work tree git knows (committed or not),
# built on every core (dpkg-buildpackage's default is one) and without the
# debug symbols package, which the test does not use.
git -C "$REPO_DIR" ls-files -co --exclude-standard -z |
    tar -C "$REPO_DIR" --null -T - -cf - | tar -xf - -C "$work/pkg/src" || die "cannot copy the sources"
ccache_path=; [ -d /usr/lib/ccache ] && ccache_path=/usr/lib/ccache: && export CCACHE_BASEDIR=$work/pkg/src
if ! (cd "$work/pkg/src" && PATH=$ccache_path$PATH DEB_BUILD_OPTIONS="parallel=$(nproc) noddebs" dpkg-buildpackage -us -uc -b) >"$work/pkg/build.log" 2>&1; then
    tail -40 "$work/pkg/build.log" >&2
    die "dpkg-buildpackage failed (log: $work/pkg/build.log)"
fi
phase "package built"
bash "$REPO_DIR/scripts/shared-host-archive.sh" "$EXE" "$work/pkg/calendar-board-shared-host.tar.gz" ||
    die "cannot make the shared-host archive"

passed=0 failed=0
check "lintian finds no error and no warning" \
    lintian --fail-on error,warning "$work"/pkg/calendar-board_*.changes
lintian --fail-on none "$work"/pkg/calendar-board_*.changes 2>/dev/null | sed 's/^/    lintian: /'
phase "lintian"

if [ -n "$bootstrap_pid" ]; then
    wait "$bootstrap_pid" || { tail -20 "$work/mmdebstrap.log" >&2; die "mmdebstrap failed (log: $work/mmdebstrap.log)"; }
fi
phase "root made"
rm -rf -- "$root"
install -d -- "$root"
tar -xf "$root_tar" -C "$root" || die "cannot unpack $root_tar"
install -d -m 0755 -- "$root/srv/calendar-test"
cp -- "$work"/pkg/calendar-board_*.deb "$work/pkg/calendar-board-shared-host.tar.gz" \
      "$REPO_DIR/tests/debian/inside_root.sh" "$root/srv/calendar-test/"

port=
free_port port
# A mount and PID namespace of its own: /dev and /proc are mounted for the
# root only, and every process started inside ends with it.
unshare --mount --pid --fork --kill-child -- bash -c '
    mount --bind /dev "$1/dev" && mount -t proc proc "$1/proc" &&
    exec chroot "$1" /bin/bash /srv/calendar-test/inside_root.sh "$2" /srv/calendar-test' _ "$root" "$port" |
    tee "$SCRATCH/inside.log"
inside=${PIPESTATUS[0]}
phase "tests in the root"
read -r in_passed in_failed < <(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$SCRATCH/inside.log" | tail -1)
if [ -z "${in_passed:-}" ]; then
    failed=$((failed + 1)); printf 'not ok - the tests in the root ran to the end (exit %s)\n' "$inside"
else
    passed=$((passed + in_passed)) failed=$((failed + in_failed))
fi

# The namespace's mounts ended with it; never delete through one still there.
if ! grep -q " $root/" /proc/self/mounts; then rm -rf -- "$root"; fi
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
