# shellcheck shell=bash
# Shell helpers shared by the serve command and the server tests.
# Source this file; it defines functions and REPO_DIR, nothing else runs.

REPO_DIR=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)

# The web servers live in /usr/sbin, which a normal user's PATH may lack.
case ":$PATH:" in *:/usr/sbin:*) ;; *) PATH=$PATH:/usr/sbin:/sbin ;; esac

say() { printf '%s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

# Install those of the named Debian packages that are missing (sudo when not root).
ensure_packages() {
    "$REPO_DIR/scripts/install-packages.sh" "$@" >&2 || die "could not install: $*"
}

# board_executable [TARGET...]: print the path of a built calendar.cgi:
# $CALENDAR_CGI when set, otherwise build the program and TARGET... (no tests,
# no test framework) in $BUILD_DIR (default: build/ in the repo, as
# scripts/test.sh).
board_executable() {
    if [ -n "${CALENDAR_CGI:-}" ]; then
        [ -x "$CALENDAR_CGI" ] || die "CALENDAR_CGI is not an executable file: $CALENDAR_CGI"
        printf '%s\n' "$CALENDAR_CGI"
        return
    fi
    local build_dir=${BUILD_DIR:-$REPO_DIR/build}
    local packages
    mapfile -t packages <"$REPO_DIR/scripts/build-packages.txt"
    ensure_packages "${packages[@]}"
    # A build directory made by scripts/test.sh keeps its tests configured;
    # a new one gets none.
    local configure=(-DCMAKE_BUILD_TYPE=Release)
    [ -f "$build_dir/CMakeCache.txt" ] || configure+=(-DBUILD_TESTING=OFF)
    say "building calendar.cgi $* in $build_dir (the linker's warning about dlopen is expected: SQLite's extension loading, never used)"
    cmake -S "$REPO_DIR" -B "$build_dir" "${configure[@]}" >&2 || die "cmake configure failed in $build_dir"
    cmake --build "$build_dir" -j "$(nproc)" --target calendar.cgi "$@" >&2 || die "build failed in $build_dir"
    [ -x "$build_dir/calendar.cgi" ] || die "the build made no $build_dir/calendar.cgi"
    printf '%s\n' "$build_dir/calendar.cgi"
}

# The user a web server started by root runs CGI programs as.
server_user() { printf '%s\n' "${CALENDAR_SERVER_USER:-www-data}"; }

# Lay out a board the safe way:
#   CGI_DIR/calendar.cgi   the program, owned by the invoking user, read-only to the server
#   CGI_DIR/calendar.mdb   symbolic link to DATA_DIR/calendar.mdb
#   DATA_DIR/              owned by the server user, who alone writes the database
# Run as root, the data directory goes to the server user; otherwise to the
# invoking user, who then is the one the server runs as.
# The database is never touched: it is kept between runs.
install_board() { # EXECUTABLE CGI_DIR DATA_DIR
    local exe=$1 cgi_dir=$2 data_dir=$3
    case $cgi_dir$data_dir in *$'\n'*) die "newline in a path";; esac
    [ "${cgi_dir:0:1}" = / ] && [ "${data_dir:0:1}" = / ] || die "board directories must be absolute paths"
    install -d -m 0755 -- "$cgi_dir"
    if [ "$(id -u)" -eq 0 ]; then
        local user; user=$(server_user)
        id -u -- "$user" >/dev/null 2>&1 || die "no such user: $user"
        install -d -m 0750 -o "$user" -g "$(id -gn -- "$user")" -- "$data_dir"
        # A database left by an earlier run under another owner must stay writable.
        local f
        for f in "$data_dir"/calendar.mdb*; do
            [ -e "$f" ] && chown -h -- "$user:$(id -gn -- "$user")" "$f"
        done
    else
        install -d -m 0750 -- "$data_dir"
    fi
    # Replace the program in one step, so a request in flight never sees half a file.
    install -m 0755 -- "$exe" "$cgi_dir/.calendar.cgi.new"
    mv -f -- "$cgi_dir/.calendar.cgi.new" "$cgi_dir/calendar.cgi"
    ln -sfn -- "$data_dir/calendar.mdb" "$cgi_dir/calendar.mdb"
}

# Reserve a TCP port on 127.0.0.1 that nothing listens on and put it in the
# variable VAR. The reservation is an exclusive lock on a file named for the
# port in a directory every test on the machine shares, held by an open file
# of the calling shell (and the servers it starts) until they exit: two tests
# picking at once never get the same port. Call it directly, not inside
# $(...), whose shell would exit and drop the lock. The port lies below the
# kernel's range for outgoing connections: a port in that range can be held
# by any client socket of a test running alongside, and a server then fails
# to bind it although nothing listens there.
free_port() { # VAR
    [ $# -eq 1 ] || die "usage: free_port VAR"
    local _low=32768 _high=60999 _port _fd _tries=100 _dir=/tmp/calendar-test-ports
    read -r _low _high </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
    [ "$_low" -gt 11000 ] || die "no port range outside $_low-$_high to pick from"
    # Sticky and open to all, as /tmp: tests run as root and as developers share it.
    [ -d "$_dir" ] || { mkdir -p -- "$_dir" && chmod 1777 -- "$_dir"; } 2>/dev/null
    while [ "$_tries" -gt 0 ]; do
        _tries=$((_tries - 1))
        _port=$((10000 + RANDOM % (_low - 10000)))
        # Read access is enough to lock, also a file another user made.
        [ -e "$_dir/$_port" ] || : >>"$_dir/$_port" 2>/dev/null
        { exec {_fd}<"$_dir/$_port"; } 2>/dev/null || continue
        if flock -n "$_fd" && ! (exec 3<>"/dev/tcp/127.0.0.1/$_port") 2>/dev/null; then
            printf -v "$1" '%s' "$_port"
            return 0
        fi
        exec {_fd}<&-
    done
    die "no free port found"
}

# Wait until something accepts connections on HOST:PORT, while process PID lives.
wait_for_port() { # HOST PORT PID [SECONDS]
    local host=$1 port=$2 pid=$3 tries=$(( ${4:-15} * 10 ))
    while [ "$tries" -gt 0 ]; do
        kill -0 "$pid" 2>/dev/null || return 1
        (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# For a test: install the named Debian packages that are missing, or, with
# CALENDAR_NO_INSTALL=1, skip the whole test (exit 77) when one is missing.
ensure_test_packages() {
    if [ "${CALENDAR_NO_INSTALL:-}" = 1 ]; then
        local pkg
        for pkg; do
            dpkg-query -W -f='${Status}' -- "$pkg" 2>/dev/null | grep -q 'ok installed' ||
                { say "skipped: $pkg is not installed"; exit 77; }
        done
    fi
    ensure_packages "$@"
}

# One check of a test script: runs COMMAND, counts it in passed or failed and
# prints "ok"/"not ok"; what the command wrote to stderr (in $SCRATCH) says why
# it failed. The script sets passed=0 failed=0 and prints the totals.
check() { # NAME COMMAND...
    local name=$1; shift
    if "$@" >/dev/null 2>"$SCRATCH/check.err"; then
        passed=$((passed + 1)); printf 'ok - %s\n' "$name"
    else
        failed=$((failed + 1)); printf 'not ok - %s\n' "$name"
        sed 's/^/    /' "$SCRATCH/check.err"
    fi
}
