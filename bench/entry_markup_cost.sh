#!/usr/bin/env bash
# What the modern view's reading of entries' markup costs the month page:
# each program given (a calendar.cgi) serves July 1998 in the modern view
# from a board of its own holding 31 entries, spawned as CGI. Prints the
# instructions of the whole process (callgrind, start-up included: the same
# on any load) and the processor time (perf stat, task-clock; read it beside
# the load it prints), for entries with typical markup (font, b, a and a
# reference), for entries whose only markup is <br>, and for plain two-line
# entries.
#
#   bench/entry_markup_cost.sh BEFORE.cgi AFTER.cgi [RUNS]   # RUNS of perf stat per program (default 300)
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 CALENDAR.CGI... [RUNS]" >&2; exit 2; }
runs=300
programs=()
for arg in "$@"; do
  if [[ $arg =~ ^[0-9]+$ ]]; then runs=$arg; else programs+=("$(realpath "$arg")"); fi
done
for tool in valgrind perf python3; do command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }; done
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

cgi_env=(GATEWAY_INTERFACE=CGI/1.1 SERVER_NAME=127.0.0.1 SERVER_PORT=80 SERVER_PROTOCOL=HTTP/1.1
  REMOTE_ADDR=127.0.0.1 SCRIPT_NAME=/cgi-bin/calendar.cgi)

# The form body that saves text (UTF-8) on day of July 1998.
save_body() {
  python3 -c 'import sys, urllib.parse as u; print("_charset_=UTF-8&hidden=199807%02d.dat&S1=%s" % (int(sys.argv[1]), u.quote_plus(sys.argv[2])), end="")' "$1" "$2"
}
markup_entry() {
  printf '7月%d日の予定：<font color=#ff0000>定例会議</font>（第二会議室）\n議題は<b>来月の行事</b>と当番の確認です。<a href="http://example.jp/kaigi.html">詳細</a>&amp;持ち物' "$1"
}
lines_entry() {
  printf '7月%d日の予定：定例会議（第二会議室）<br>議題は来月の行事と当番の確認です。<BR>持ち物：資料一式' "$1"
}
plain_entry() {
  printf '7月%d日の予定：定例会議（第二会議室）\n議題は来月の行事と当番の確認です。持ち物：資料一式' "$1"
}

# board_of PROGRAM KIND: a directory with the program, view = modern and 31 entries of KIND.
board_of() {
  local dir=$scratch/$2-$3
  mkdir -p "$dir"
  cp "$1" "$dir/calendar.cgi"
  printf 'view = modern\n' >"$dir/calendar.conf"
  for day in $(seq 1 31); do
    body=$(save_body "$day" "$("$2"_entry "$day")")
    env -i "${cgi_env[@]}" REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded \
      CONTENT_LENGTH=${#body} "$dir/calendar.cgi" <<<"$body" >/dev/null
  done
  echo "$dir/calendar.cgi"
}

month() { env -i "${cgi_env[@]}" REQUEST_METHOD=GET QUERY_STRING=month=199807 "$1" </dev/null; }

echo "| entries | program | instructions | task-clock (ms, mean of $runs) |"
echo "|---|---|---:|---:|"
for kind in markup lines plain; do
  boards=()
  for i in "${!programs[@]}"; do boards+=("$(board_of "${programs[$i]}" "$kind" "$i")"); done
  page=$(month "${boards[0]}")
  [[ $page == *'7月'* ]] || { echo "no month page from ${programs[0]}" >&2; exit 1; }
  for i in "${!boards[@]}"; do
    instructions=$(env -i "${cgi_env[@]}" REQUEST_METHOD=GET QUERY_STRING=month=199807 \
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "${boards[$i]}" 2>&1 >/dev/null </dev/null |
      sed -n 's/.*Collected : *//p')
    clock=$(env -i "${cgi_env[@]}" REQUEST_METHOD=GET QUERY_STRING=month=199807 \
      perf stat -x, -r "$runs" -e task-clock "${boards[$i]}" 2>&1 >/dev/null </dev/null | awk -F, '/task-clock/ {print $1}')
    echo "| $kind | ${programs[$i]} | $instructions | $clock |"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
