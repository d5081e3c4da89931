#!/usr/bin/env bash
# The Debian package and the shared-host archive, tried where they run and
# never on this machine's own system: builds the package as Debian's build
# daemons do, in a fresh Debian 12 root holding only build-essential and what
# debian/control's Build-Depends name (mmdebstrap's buildd variant); checks it
# with lintian (no error, no warning); makes a minimal Debian 12 root with
# only the packages the test needs and runs tests/debian/inside_root.sh
# there, in a mount and process namespace of its own, on a loopback port:
# the package at the changelog's previous version installed, its first page
# and a save behind the login through Apache, the upgrade to this version
# (entries, history, an edited settings file kept; an earlier board's
# database still served), remove and purge (nothing of the package left);
# then the archive in a user's public_html under suEXEC. The roots go with
# the test.
#
# Settings: CALENDAR_CGI (the static calendar.cgi for the archive; else built),
# DEBIAN_TEST_DIR (work directory, default build/debian-test),
# CALENDAR_TEST_CACHE (where the roots' tarballs, each named for what it
# holds, and the compiler cache are kept between runs and between clones;
# default ~/.cache/calendar-board-tests), CCACHE_DIR (the compiler cache the
# package's build in its root uses, bound into it; default
# CALENDAR_TEST_CACHE/ccache), CALENDAR_NO_INSTALL=1 (skip, exit
# 77, instead of installing missing packages). Runs as root only (exit 77
# else). Prints "N passed, N failed" and the time of each phase.
set -uo pipefail
. "$(dirname -- "${BASH_SOURCE[0]}")/../../scripts/common.sh"

[ "$(id -u)" -eq 0 ] || { say "skipped: makes a Debian root with chroot, so runs as root only"; exit 77; }
mapfile -t build_packages <"$REPO_DIR/scripts/build-packages.txt"
ensure_test_packages "${build_packages[@]}" dpkg-dev lintian mmdebstrap git sqlite3
EXE=$(board_executable) || exit 1

work=${DEBIAN_TEST_DIR:-$REPO_DIR/build/debian-test}
install -d -- "$work"
work=$(cd -- "$work" && pwd -P)
root=$work/root
# Outside the clone, so that a fresh clone's run (as CI's) finds the roots
# and the compiled objects of the last one.
cache=${CALENDAR_TEST_CACHE:-${XDG_CACHE_HOME:-${HOME:-$work}/.cache}/calendar-board-tests}
install -d -- "$cache"
build_root=$work/build-root
SCRATCH=$work/scratch
rm -rf -- "$work/pkg" "$SCRATCH"
install -d -- "$work/pkg" "$SCRATCH"
started=$SECONDS
phase() { say "$1: $((SECONDS - started)) s"; }
# A root no namespace holds mounts in any more is deleted; never through a mount.
drop_root() { # DIRECTORY
    if ! grep -q " $1/" /proc/self/mounts; then rm -rf -- "$1"; fi
}
# bootstrap TARBALL MMDEBSTRAP-ARGS...: makes TARBALL in the background
# unless it is there; its process id in bootstrap_pid.
bootstrap() {
    local tarball=$1; shift
    bootstrap_pid=
    [ -f "$tarball" ] && [ -s "$tarball" ] && return 0
    # mmdebstrap writes a tarball for a name ending in .tar, a directory else.
    local log=${tarball%.tar}.log unfinished=${tarball%.tar}.unfinished.tar
    { mmdebstrap "$@" --aptopt='Acquire::Check-Valid-Until "false"' bookworm "$unfinished" >"$log" 2>&1 &&
        mv -- "$unfinished" "$tarball" || { tail -20 "$log" >&2; false; }; } &
    bootstrap_pid=$!
}

# The build root: the buildd variant (the essential packages and
# build-essential) and the Build-Depends, which apt reads from the control
# file itself; its tarball is named for the control file's content.
build_tar=$cache/bookworm-buildd-$(sha256sum <"$REPO_DIR/debian/control" | cut -c1-12).tar
bootstrap "$build_tar" --variant=buildd \
    --customize-hook="mkdir -p \"\$1/tmp/build-deps/debian\" && cp $(printf '%q %q' "$REPO_DIR/debian/control" "$REPO_DIR/debian/changelog") \"\$1/tmp/build-deps/debian/\"" \
    --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y --no-install-recommends /tmp/build-deps' \
    --customize-hook='rm -rf "$1/tmp/build-deps"'
build_bootstrap=$bootstrap_pid

# The test root: only what the test runs in it; the package's own
# dependencies come with it so that dpkg -i needs no network.
root_packages=apache2,apache2-utils,apache2-suexec-pristine,curl,libsqlite3-0,libgumbo1,libmdb3,libglib2.0-0,tzdata
root_tar=$cache/bookworm-$(printf '%s' "$root_packages" | sha256sum | cut -c1-12).tar
bootstrap "$root_tar" --variant=minbase --include="$root_packages"
root_bootstrap=$bootstrap_pid

if [ -n "$build_bootstrap" ]; then
    wait "$build_bootstrap" || die "mmdebstrap of the build root failed (log: ${build_tar%.tar}.log)"
fi
phase "build root made"
drop_root "$build_root"
install -d -- "$build_root"
tar -xf "$build_tar" -C "$build_root" || die "cannot unpack $build_tar"
# The package, from the files of the work tree git knows (committed or not),
# built on every core, without its tests and without the debug symbols package.
install -d -- "$build_root/build/pkg/calendar-board"
git -C "$REPO_DIR" ls-files -co --exclude-standard -z |
    tar -C "$REPO_DIR" --null -T - -cf - | tar -xf - -C "$build_root/build/pkg/calendar-board" ||
    die "cannot copy the sources"
# This machine's ccache, brought in beside the root's own files (in /ccache,
# where no build looks for headers or libraries) with its cache bound in, so
# that a build of unchanged sources compiles nothing. Without it the build
# compiles everything.
cache_dir='' launcher=()
if command -v ccache >/dev/null; then
    cache_dir=${CCACHE_DIR:-$cache/ccache}
    install -d -- "$cache_dir" "$build_root/ccache/bin" "$build_root/ccache/lib" "$build_root/ccache/cache"
    cp -- "$(command -v ccache)" "$build_root/ccache/bin/"
    ldd "$(command -v ccache)" | awk '$3 ~ /^\// {print $3}' | xargs -r cp -L -t "$build_root/ccache/lib/" --
    printf '#!/bin/sh\nLD_LIBRARY_PATH=/ccache/lib exec /ccache/bin/ccache "$@"\n' >"$build_root/ccache/run"
    chmod 0755 "$build_root/ccache/run"
    if chroot "$build_root" /ccache/run --version >/dev/null 2>&1; then
        launcher=(CMAKE_C_COMPILER_LAUNCHER=/ccache/run CMAKE_CXX_COMPILER_LAUNCHER=/ccache/run
                  CCACHE_DIR=/ccache/cache CCACHE_BASEDIR=/build CCACHE_NOHASHDIR=1 CCACHE_UMASK=022)
    else
        say "ccache does not run in the build root: the package's build compiles everything"
        cache_dir=
    fi
fi
if ! unshare --mount --pid --fork --kill-child -- bash -c '
    mount --bind /dev "$1/dev" && mount -t proc proc "$1/proc" &&
        { [ -z "$2" ] || mount --bind "$2" "$1/ccache/cache"; } &&
        shift 2 && exec chroot "$@"' _ "$build_root" "$cache_dir" "$build_root" \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/build LC_ALL=C.UTF-8 \
        DEB_BUILD_OPTIONS="nocheck noddebs parallel=$(nproc)" "${launcher[@]}" \
        sh -c 'cd /build/pkg/calendar-board && dpkg-buildpackage -us -uc -b' >"$work/pkg/build.log" 2>&1; then
    tail -40 "$work/pkg/build.log" >&2
    drop_root "$build_root"
    die "dpkg-buildpackage failed in the build root (log: $work/pkg/build.log)"
fi
cp -- "$build_root"/build/pkg/calendar-board_* "$work/pkg/" || die "the build root made no package"
drop_root "$build_root"
phase "package built"

# The package again at the changelog's previous version, for the upgrade: the
# same build repacked (dpkg-deb -R, -b) with the older version number.
version=$(dpkg-parsechangelog -l "$REPO_DIR/debian/changelog" -S Version)
previous=$(dpkg-parsechangelog -l "$REPO_DIR/debian/changelog" -o 1 -c 1 -S Version)
deb=$(echo "$work"/pkg/calendar-board_"${version}"_*.deb)
[ -f "$deb" ] || die "no package of version $version in $work/pkg"
install -d -- "$work/pkg/previous"
dpkg-deb -R "$deb" "$work/pkg/previous/tree" &&
    sed -i "s/^Version: .*/Version: $previous/" "$work/pkg/previous/tree/DEBIAN/control" &&
    dpkg-deb -b "$work/pkg/previous/tree" "$work/pkg/previous/" >/dev/null ||
    die "cannot repack the package as version $previous"
bash "$REPO_DIR/scripts/shared-host-archive.sh" "$EXE" "$work/pkg/calendar-board-shared-host.tar.gz" ||
    die "cannot make the shared-host archive"
# A database as the first boards made it: the table and its index, no history.
sqlite3 "$work/pkg/earlier-board.mdb" "CREATE TABLE Calendar (\"Date\" TEXT NOT NULL, caldata TEXT);
    CREATE UNIQUE INDEX CalendarDate ON Calendar (\"Date\");
    INSERT INTO Calendar VALUES ('20240301.dat', '以前の掲示板の予定');" || die "cannot make the earlier board's database"

passed=0 failed=0
check "lintian finds no error and no warning" \
    lintian --fail-on error,warning "$work"/pkg/calendar-board_*.changes
lintian --fail-on none "$work"/pkg/calendar-board_*.changes 2>/dev/null | sed 's/^/    lintian: /'
phase "lintian"

if [ -n "$root_bootstrap" ]; then
    wait "$root_bootstrap" || die "mmdebstrap of the test root failed (log: ${root_tar%.tar}.log)"
fi
phase "root made"
drop_root "$root"
install -d -- "$root"
tar -xf "$root_tar" -C "$root" || die "cannot unpack $root_tar"
install -d -m 0755 -- "$root/srv/calendar-test/previous"
cp -- "$deb" "$work/pkg/calendar-board-shared-host.tar.gz" "$work/pkg/earlier-board.mdb" \
      "$REPO_DIR/tests/debian/inside_root.sh" "$root/srv/calendar-test/"
cp -- "$work"/pkg/previous/*.deb "$root/srv/calendar-test/previous/"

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
drop_root "$root"
printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
