#!/bin/bash
# Runs inside the Debian 12 root that tests/debian/run.sh makes, as root of
# that root: installs the board's package at its previous version and follows
# the README's Debian path through Apache on a loopback port (the first page,
# a save behind the login, an edited settings file), upgrades to this version
# (all of it kept, an earlier board's database served), removes and purges
# (nothing of the package left); then serves the shared-host archive from a
# user's public_html under suEXEC, as a rented host does.
#
#   inside_root.sh PORT DIRECTORY   (DIRECTORY holds this version's .deb, the
#   archive, earlier-board.mdb, and previous/ the .deb of the version before)
set -uo pipefail
port=$1 dir=$2
passed=0 failed=0
check() { # NAME COMMAND...
    local name=$1; shift
    if "$@" >/tmp/check.out 2>&1; then
        passed=$((passed + 1)); printf 'ok - %s\n' "$name"
    else
        failed=$((failed + 1)); printf 'not ok - %s\n' "$name"
        sed 's/^/    /' /tmp/check.out
    fi
}
base=http://127.0.0.1:$port
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
# The entry saved, Shift-JIS, percent-encoded as a browser sends it.
entry=配備の確認です
entry_field=$(printf '%s' "$entry" | iconv -f UTF-8 -t CP932 | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/ *$//; s/ /%/g')

# http METHOD URL [CURL ARGS...]: prints the status; the body, as UTF-8, in /tmp/body.txt.
http() {
    local method=$1 url=$2; shift 2
    curl -s --max-time 20 -X "$method" -o /tmp/body -w '%{http_code}' "$@" -- "$url" || printf 000
    iconv -f CP932 -t UTF-8 </tmp/body >/tmp/body.txt 2>/dev/null || cp /tmp/body /tmp/body.txt
}
expect() { # STATUS METHOD URL [CURL ARGS...]
    local want=$1 got; shift
    got=$(http "$@")
    [ "$got" = "$want" ] || { echo "$1 $2: status $got, expected $want"; head -c 400 /tmp/body.txt; return 1; }
}
month_page() { # URL
    expect 200 GET "$1" && grep -q 前月 /tmp/body.txt && grep -q 翌月 /tmp/body.txt
}
save() { # STATUS URL [CURL ARGS...]
    local want=$1 url=$2; shift 2
    expect "$want" POST "$url" --data "hidden=20240229.dat&S1=$entry_field&B2=%91%97%90M" "$@"
}
saved() { # URL
    month_page "$1?month=202402" && grep -q "$entry" /tmp/body.txt
}
not_saved() { # URL
    month_page "$1?month=202402" && ! grep -q "$entry" /tmp/body.txt
}
answers() { # waits for Apache on the port
    for _ in $(seq 50); do
        curl -s -o /dev/null --max-time 2 "$base/" && return 0
        sleep 0.2
    done
    echo "Apache does not answer on $base"; return 1
}
link_is() { [ "$(readlink "$1")" = "$2" ]; }
refused() { save 401 "$1" && not_saved "$1"; }
stored() { save 200 "$1" -u "editor:$password" && saved "$1"; }

# Apache on a loopback port, as the README says for a port other than 80.
sed -i "s/^Listen 80\$/Listen 127.0.0.1:$port/" /etc/apache2/ports.conf

## The Debian package
# Every file of the root before the package, to compare with what purge leaves.
files_now() {
    find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /run -o -path /srv/calendar-test \) -prune -o -print |
        LC_ALL=C sort
}
files_now >/tmp/files-before
# A conffile prompt would read standard input: it finds nothing there and fails.
check "the package at its previous version installs" dpkg -i "$dir"/previous/calendar-board_*.deb </dev/null
check "calendar.cgi uses Debian's shared libsqlite3" \
    bash -c 'ldd /usr/lib/cgi-bin/calendar.cgi | grep -q "libsqlite3\.so\.0 => /"'
links_made() {
    link_is /usr/lib/cgi-bin/calendar.mdb /var/lib/calendar-board/calendar.mdb &&
        link_is /usr/lib/cgi-bin/calendar.conf /etc/calendar-board/calendar.conf
}
check "the links beside the program lead to the data directory and the settings" links_made
check "the data directory is the web server's, 0750" \
    test "$(stat -c %U:%G:%a /var/lib/calendar-board)" = www-data:www-data:750
check "the settings file is a conffile" \
    bash -c "dpkg-query -W -f='\${Conffiles}' calendar-board | grep -q ' /etc/calendar-board/calendar.conf '"
check "only the board's Apache configuration is enabled" \
    bash -c '[ -L /etc/apache2/conf-enabled/calendar-board.conf ] &&
        ! [ -e /etc/apache2/conf-enabled/calendar-board-login.conf ] &&
        ! [ -e /etc/apache2/conf-enabled/calendar-board-fcgid.conf ]'
check "the FastCGI units are installed and not enabled" \
    bash -c '[ -f /lib/systemd/system/calendar-board.socket ] && ! [ -e /etc/systemd/system/sockets.target.wants/calendar-board.socket ]'
check "man pages of calendar-admin and calendar.conf" \
    test -f /usr/share/man/man1/calendar-admin.1.gz -a -f /usr/share/man/man5/calendar.conf.5.gz

# The README's one command for Apache, without systemd.
check "a2enmod cgid && apache2ctl restart" bash -c 'a2enmod -q cgid && apache2ctl restart'
check "Apache answers on the loopback port" answers
check "the first page through Apache" month_page "$base/calendar"
settings_read() {
    echo 'no_such_key = 1' >>/etc/calendar-board/calendar.conf &&
        expect 500 GET "$base/calendar" && grep -q calendar.conf /tmp/body.txt &&
        sed -i '/^no_such_key/d' /etc/calendar-board/calendar.conf && expect 200 GET "$base/calendar"
}
check "the settings file is read through its link: a bad key is the error page" settings_read

# The login for saving, as the README sets it up.
login_on() {
    printf '%s\n' "$password" | htpasswd -ciB /etc/calendar-board/htpasswd editor &&
        chgrp www-data /etc/calendar-board/htpasswd && chmod 0640 /etc/calendar-board/htpasswd &&
        a2enconf -q calendar-board-login && apache2ctl graceful
}
check "the login for saving is switched on" login_on
sleep 1
check "a save without the login gets 401 and stores nothing" refused "$base/calendar"
check "a save with the login is stored" stored "$base/calendar"
check "calendar-admin history names the login" bash -c 'calendar-admin history | grep -q " editor "'
check "the database is the web server's, in the data directory" \
    test "$(stat -c %U /var/lib/calendar-board/calendar.mdb)" = www-data

# The upgrade to this version, with the site owner's edit in the settings.
title=改版の確認
edited() { grep -qx "title = $title" /etc/calendar-board/calendar.conf && month_page "$base/calendar" && grep -q "$title" /tmp/body.txt; }
sed -i "s/^#title = .*/title = $title/" /etc/calendar-board/calendar.conf
check "the site owner's edit of the settings file shows" edited
upgrade() {
    dpkg -i "$dir"/calendar-board_*.deb </dev/null &&
        [ "$(dpkg-query -W -f='${Version}' calendar-board)" = "$(dpkg-deb -f "$dir"/calendar-board_*.deb Version)" ]
}
check "the upgrade to this version, without a prompt" upgrade
check "the upgrade keeps the entry" saved "$base/calendar"
check "the upgrade keeps the history" bash -c 'calendar-admin history | grep -q " editor "'
settings_kept() { edited && ! ls /etc/calendar-board/calendar.conf.dpkg-* 2>/dev/null; }
check "the upgrade keeps the edited settings, and no copy of them is left" settings_kept
check "calendar-admin --version names this version" \
    bash -c '[ "$(calendar-admin --version)" = "calendar-admin $(dpkg-query -W -f="\${Version}" calendar-board)" ]'
# A database as the first boards made it (no history): read, saved to, checked.
earlier() {
    mv /var/lib/calendar-board/calendar.mdb /var/lib/calendar-board/current.mdb &&
        install -o www-data -g www-data -m 0600 "$dir/earlier-board.mdb" /var/lib/calendar-board/calendar.mdb &&
        month_page "$base/calendar?month=202403" && grep -q 以前の掲示板の予定 /tmp/body.txt &&
        stored "$base/calendar" && calendar-admin check && calendar-admin history | grep -q " editor "
}
check "an earlier board's database is served, saved to and checked" earlier
apache2ctl stop >/dev/null 2>&1; sleep 1

check "the package is removed" dpkg -r calendar-board
check "remove keeps the entries and the links" \
    bash -c '[ -s /var/lib/calendar-board/calendar.mdb ] && [ -L /usr/lib/cgi-bin/calendar.mdb ] && [ -f /etc/calendar-board/calendar.conf ]'
check "Apache's configuration is valid after remove" apache2ctl configtest
check "the package is purged" dpkg -P calendar-board
check "purge deletes the entries, the links and the settings" \
    bash -c '! [ -e /var/lib/calendar-board ] && ! [ -L /usr/lib/cgi-bin/calendar.mdb ] &&
        ! [ -L /usr/lib/cgi-bin/calendar.conf ] && ! [ -e /etc/calendar-board ]'
check "Apache's configuration is valid after purge" apache2ctl configtest
# What purge leaves that was not there before: only what Debian keeps (logs,
# the records of dpkg, apt, Apache's module and configuration helpers and
# the directories of systemd's) and what the test itself switched on.
left_by_purge() {
    local left
    left=$(files_now | LC_ALL=C comm -13 /tmp/files-before - |
        grep -Ev '^/var/(log|cache|lib/dpkg|lib/apt)(/|$)|^/etc/apache2/mods-(enabled|available)/|^/var/lib/apache2/(module|conf)(/|$)|^/var/lib/systemd(/deb-systemd-helper-[a-z]*)?$')
    [ -z "$left" ] || { printf 'left: %s\n' "$left"; return 1; }
}
check "purge leaves nothing of the package (files compared with those before the install)" left_by_purge

## A shared host: a user's public_html, run as that user by suEXEC, the
## .htaccess allowed what Debian's userdir module allows, programs allowed.
host_allows() { # ALLOWOVERRIDE OPTIONS: what the host sets for public_html
    printf '<Directory /home/*/public_html>\n    AllowOverride %s\n    Options %s\n</Directory>\n' "$1" "$2" \
        >/etc/apache2/conf-available/shared-host.conf
}
host_allows "FileInfo AuthConfig Limit Indexes" "ExecCGI SymLinksIfOwnerMatch"
useradd -m -s /bin/bash alice
chmod 0711 /home/alice
# What the site owner uploads, with the modes the README gives.
upload() {
    runuser -u alice -- bash -c "
        set -e
        install -d -m 0755 ~/public_html
        tar -xzf '$dir/calendar-board-shared-host.tar.gz' -C /tmp
        cp -r /tmp/calendar-board/calendar ~/public_html/calendar
        chmod 0705 ~/public_html/calendar
        chmod 0755 ~/public_html/calendar/calendar.cgi
        chmod 0644 ~/public_html/calendar/.htaccess
        chmod 0600 ~/public_html/calendar/calendar.conf
        sed -i 's|/home/you/calendar-data/.htpasswd|/home/alice/calendar-data/.htpasswd|' ~/public_html/calendar/.htaccess
        install -d -m 0711 ~/calendar-data
        printf '%s\n' '$password' | htpasswd -ciB ~/calendar-data/.htpasswd editor
        chmod 0644 ~/calendar-data/.htpasswd"
}
check "the archive is uploaded into ~alice/public_html" upload
check "userdir, suEXEC and the host's overrides are on" \
    bash -c 'a2enmod -q userdir suexec && a2enconf -q shared-host && apache2ctl start'
check "Apache answers on the loopback port" answers
board=$base/~alice/calendar/
check "the board's first page in public_html" month_page "$board"
check "the program runs as the user (suEXEC): the database is the user's" \
    test "$(stat -c %U /home/alice/public_html/calendar/calendar.mdb)" = alice
# To the directory's URL (the program as its index) and to the program's own.
check "a save to the directory without the login gets 401 and stores nothing" refused "$board"
check "a save to calendar.cgi without the login gets 401 and stores nothing" refused "${board}calendar.cgi"
check "a save with the login is stored" stored "$board"
# A site owner's page: without the login 401, with it the program's own answer.
owner_page() {
    expect 401 GET "$board?owner=changes" &&
        curl -s -o /dev/null -D /tmp/headers -u "editor:$password" "$board?owner=changes" &&
        grep -qi '^content-security-policy: script-src' /tmp/headers
}
check "a site owner's page asks for the login, GET included, and with it reaches the program" owner_page
head -c 1100000 /dev/zero | tr '\0' a >/tmp/big
check "a body over 1 MiB gets 413" expect 413 POST "$board" -u "editor:$password" --data-binary @/tmp/big
refused_file() { expect 403 GET "$1" --path-as-is && ! grep -q 'SQLite format' /tmp/body; }
no_listing() { month_page "$1" && ! grep -qi 'index of' /tmp/body.txt; }
# Copies and a journal beside the database, as a site owner or SQLite leaves them.
runuser -u alice -- bash -c 'cd ~/public_html/calendar && cp calendar.mdb calendar.mdb.bak &&
    cp calendar.mdb calendar-backup.mdb && cp calendar.mdb calendar.mdb-journal && cp calendar.conf calendar.conf.orig'
for file in calendar.mdb calendar.mdb-journal calendar.mdb.bak calendar-backup.mdb calendar.conf \
            calendar.conf.orig .htaccess calendar.cgi/../calendar.mdb; do
    check "/~alice/calendar/$file is not served" refused_file "$board$file"
done
check "no listing of the directory" no_listing "$board"

## The same upload at each level of what the host allows: what the board's
## page, calendar.conf, calendar.cgi, a save without the login and a site
## owner's page give, as one line per level, printed and compared.
htaccess=/home/alice/public_html/calendar/.htaccess
cp "$htaccess" /tmp/htaccess.uploaded
probe() { # prints the line for the host as it is now
    local page conf program save stored=- owner
    page=$(http GET "$board"); month_page "$board" >/dev/null 2>&1 && page=board
    conf=$(http GET "${board}calendar.conf")
    program=$(http GET "${board}calendar.cgi")
    grep -q 前月 /tmp/body.txt && program=runs
    grep -qa ELF /tmp/body && program=sent
    save=$(http POST "$board" --data 'hidden=20240315.dat&S1=level-probe&B2=%91%97%90M')
    if [ "$page" = board ]; then
        month_page "$board?month=202403" >/dev/null 2>&1
        if grep -q level-probe /tmp/body.txt; then stored=stored; else stored='nothing stored'; fi
    fi
    owner=$(http GET "$board?owner=changes")
    echo "page $page, calendar.conf $conf, calendar.cgi $program, save without login $save ($stored), ?owner=changes $owner"
}
level() { # NAME EXPECTED: the host's settings made before
    apache2ctl graceful >/dev/null 2>&1 && sleep 1 && answers >/dev/null || { echo "Apache does not answer"; return 1; }
    local got; got=$(probe)
    printf '    level %s: %s\n' "$1" "$got" >&2
    [ "$got" = "$2" ] || { echo "expected: $2"; echo "got:      $got"; return 1; }
}
uploaded() { runuser -u alice -- cp /tmp/htaccess.uploaded "$htaccess"; }
without_login_block() { uploaded && runuser -u alice -- sed -i '/^# --- The login/,$d' "$htaccess"; }
with_options_line() { uploaded && runuser -u alice -- sed -i 's/^#Options +ExecCGI$/Options +ExecCGI/' "$htaccess"; }
closed='calendar.conf 403, calendar.cgi 403, save without login 401 (-), ?owner=changes 401'
working='page board, calendar.conf 403, calendar.cgi runs, save without login 401 (nothing stored), ?owner=changes 401'

uploaded; host_allows All SymLinksIfOwnerMatch
check "AllowOverride All, no ExecCGI: the board is 403, nothing is served" level "All" "page 403, $closed"
with_options_line
check "AllowOverride All with the .htaccess's Options line: the board works" level "All, Options line" "$working"
uploaded; a2disconf -q shared-host >/dev/null
check "Debian's userdir default as it is (no ExecCGI): 403, nothing is served" level "userdir default" "page 403, $closed"
a2enconf -q shared-host >/dev/null; host_allows "FileInfo AuthConfig Limit Indexes" "ExecCGI SymLinksIfOwnerMatch"
check "Debian's userdir overrides with programs allowed: the board works as shipped" level \
    "userdir overrides, ExecCGI" "$working"
host_allows "FileInfo Limit Indexes" "ExecCGI SymLinksIfOwnerMatch"
check "no AuthConfig: every request is 500, nothing is served" level "no AuthConfig" \
    "page 500, calendar.conf 500, calendar.cgi 500, save without login 500 (-), ?owner=changes 500"
without_login_block
check "no AuthConfig, the login block deleted: readable, a save is 403 and stores nothing" level \
    "no AuthConfig, login block deleted" \
    "page board, calendar.conf 403, calendar.cgi runs, save without login 403 (nothing stored), ?owner=changes 200"
uploaded; host_allows None "ExecCGI SymLinksIfOwnerMatch"
check "AllowOverride None: no board; calendar.conf refused by its mode" level "None" \
    "page 403, calendar.conf 403, calendar.cgi sent, save without login 404 (-), ?owner=changes 403"
apache2ctl stop >/dev/null 2>&1

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
