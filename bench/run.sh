#!/usr/bin/env bash
# Measures calendar.cgi against the floor (a static C program writing the
# month page in one write): spawned directly as a server spawns a CGI
# program, then served by lighttpd and loaded by wrk on 127.0.0.1; then the
# board's FastCGI mode against the FastCGI floor (a libfcgi responder writing
# the same page), the static page and the board as CGI, through lighttpd and
# nginx; then the text decoding micro-benchmarks. Installs what it needs,
# builds, prints Markdown tables. See bench/README.md.
#
# Environment (all optional):
#   BENCH_BUILD_DIR    build directory (default: build-bench in the repository)
#   BENCH_CMAKE_ARGS   more CMake arguments, e.g. -DCALENDAR_STATIC=OFF
#   BENCH_ROUNDS       rounds of the spawn benchmark (default 101, at least 10)
#   BENCH_CGI          the calendar.cgi to measure (default: the one built)
#   BENCH_BASELINES    other calendar.cgi builds (blank-separated paths), run
#                      in the same rounds of the spawn benchmark; the first
#                      also in the FastCGI rounds, as a column of its own
#   BENCH_SETTINGS     settings files (blank-separated paths), each run beside
#                      the measured calendar.cgi in the same spawn rounds
#   BENCH_BOARD_SETTINGS  a settings file for the measured boards themselves,
#                      e.g. one with "view = modern": the floor writes their
#                      page, and only the month page and the editor are timed
#   BENCH_WRK_SECONDS  length of one wrk run (default 5)
#   BENCH_WRK_ROUNDS   wrk runs per program and page, alternating (default 3)
#   BENCH_WRK_CONNECTIONS  concurrent connections of wrk (default 4)
#   BENCH_FCGI_PROGRAM the board's FastCGI program (default: the calendar.cgi
#                      measured); "floor" puts the FastCGI floor in its place
#   BENCH_FCGI_PROCS   processes per FastCGI program (default 2)
#   BENCH_FCGI_PAGES_ONLY  when set, the FastCGI part times the month page and
#                      the editor only, not the saves
#   BENCH_PARTS        which parts to run (default "spawn server fastcgi micro memory history")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/common.sh
. "$root/scripts/common.sh"
build=${BENCH_BUILD_DIR:-$root/build-bench}
rounds=${BENCH_ROUNDS:-101}
wrk_seconds=${BENCH_WRK_SECONDS:-5}
wrk_rounds=${BENCH_WRK_ROUNDS:-3}
wrk_connections=${BENCH_WRK_CONNECTIONS:-4}
parts=" ${BENCH_PARTS:-spawn server fastcgi micro memory history} "
cgi=${BENCH_CGI:-$build/calendar.cgi}
fcgi_procs=${BENCH_FCGI_PROCS:-2}
board_settings=()
if [[ -n ${BENCH_BOARD_SETTINGS:-} ]]; then
  board_settings=(--board-settings "$BENCH_BOARD_SETTINGS")
  BENCH_FCGI_PAGES_ONLY=1
fi

install_packages() {
  "$root/scripts/install-packages.sh" cmake make g++ gcc libc6-dev binutils file libsqlite3-dev libbenchmark-dev \
    lighttpd wrk libfcgi-dev libfcgi-bin spawn-fcgi nginx fcgiwrap >&2
}

build_programs() {
  # shellcheck disable=SC2086 # BENCH_CMAKE_ARGS is a list of arguments
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release ${BENCH_CMAKE_ARGS:-} >&2
  cmake --build "$build" -j2 --target calendar.cgi cgi_bench rss_probe codec_bench fcgi_floor history_bench >&2
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Requests per second of one wrk run; fails on errors or non-2xx answers.
requests_per_second() {
  local url=$1 script=$2 out
  out=$(wrk -t1 -c"$wrk_connections" -d"${wrk_seconds}s" ${script:+-s "$script"} "$url")
  if grep -qE "Non-2xx|Socket errors" <<<"$out"; then
    echo "wrk reported errors for $url:" >&2
    echo "$out" >&2
    return 1
  fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

# A wrk script that posts the given bodies in turn.
post_script() {
  local file=$1 body
  shift
  {
    echo 'local bodies = {'
    for body in "$@"; do echo "  [[$(cat "$body")]],"; done
    echo '}'
    echo 'local n = 0'
    echo 'wrk.method = "POST"'
    echo 'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"'
    echo 'request = function()'
    echo '  n = n + 1'
    echo '  return wrk.format(nil, nil, nil, bodies[n % #bodies + 1])'
    echo 'end'
  } >"$file"
}

# Starts a server (the command after port and log) in the background and
# waits until it listens on port; sets server_pid and base_url.
launch_server() {
  local port=$1 log=$2
  shift 2
  "$@" &
  server_pid=$!
  for _ in $(seq 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      base_url="http://127.0.0.1:$port"
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$1 did not start; its log:" >&2
  cat "$log" >&2 || true
  return 1
}

# The lines of a lighttpd configuration for a document root, a port on
# 127.0.0.1 and an error log.
lighttpd_base() {
  printf 'server.document-root = "%s"\nserver.bind = "127.0.0.1"\nserver.port = %s\nserver.errorlog = "%s"\n' "$@"
}

start_server() {
  local port
  free_port port
  {
    lighttpd_base "$work/site" "$port" "$work/error.log"
    cat <<CONF
server.modules = ( "mod_cgi" )
cgi.assign = ( ".cgi" => "" )
CONF
  } >"$work/lighttpd.conf"
  launch_server "$port" "$work/error.log" lighttpd -D -f "$work/lighttpd.conf"
}

stop_server() {
  if [[ -n ${server_pid:-} ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}

# One row of the server table: floor and calendar.cgi alternate, each run
# wrk_seconds long; the ratio is the median of the per-round ratios.
server_row() {
  local name=$1 query=$2 script=$3 round floor board ratios=() floors=() boards=()
  for round in $(seq "$wrk_rounds"); do
    if ((round % 2)); then
      floor=$(requests_per_second "$base_url/floor.cgi$query" "$script")
      board=$(requests_per_second "$base_url/calendar.cgi$query" "$script")
    else
      board=$(requests_per_second "$base_url/calendar.cgi$query" "$script")
      floor=$(requests_per_second "$base_url/floor.cgi$query" "$script")
    fi
    floors+=("$floor")
    boards+=("$board")
    ratios+=("$(awk -v b="$board" -v f="$floor" 'BEGIN {printf "%.3f", b / f}')")
  done
  printf '| %s | %.0f | %.0f | %.2f | ≥ 0.6 |\n' "$name" \
    "$(printf '%s\n' "${floors[@]}" | median)" "$(printf '%s\n' "${boards[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}

run_spawn_part() {
  local baselines=() path
  for path in ${BENCH_BASELINES:-}; do baselines+=(--baseline "$path"); done
  for path in ${BENCH_SETTINGS:-}; do baselines+=(--settings "$path"); done
  echo
  echo "## Spawned directly (posix_spawn, output read from a pipe, wait4)"
  echo
  "$build/bench/cgi_bench" --cgi "$cgi" --rounds "$rounds" ${baselines[@]+"${baselines[@]}"} \
    ${board_settings[@]+"${board_settings[@]}"}
}

run_server_part() {
  "$build/bench/cgi_bench" --cgi "$cgi" ${board_settings[@]+"${board_settings[@]}"} --prepare "$work/site"
  post_script "$work/save-same.lua" "$work/site/save-same.body"
  post_script "$work/save-new.lua" "$work/site/save-new.body" "$work/site/save-same.body"
  start_server
  echo
  echo "## Through lighttpd $(lighttpd -v | awk '{print $1}' | cut -d/ -f2) and wrk (-t1 -c$wrk_connections, ${wrk_seconds} s a run, $wrk_rounds runs each)"
  echo
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| page | floor req/s | calendar.cgi req/s | ratio | target |"
  echo "|---|---:|---:|---:|---:|"
  server_row month "?month=199807" ""
  server_row editor "?date=19980720.dat" ""
  if [[ -z ${BENCH_BOARD_SETTINGS:-} ]]; then
    server_row "save, same text" "" "$work/save-same.lua"
    server_row "save, new text" "" "$work/save-new.lua"
  fi
  echo
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  stop_server
}

# A one-month board in $work/fsite with the page's bytes as a static file
# (month.html) and with its CGI header (month.page, what the FastCGI floor
# writes); sets floor_command and board_command ("program [argument]").
prepare_fastcgi_site() {
  local site=$work/fsite
  "$build/bench/cgi_bench" --cgi "$cgi" ${board_settings[@]+"${board_settings[@]}"} --prepare "$site" >&2
  "$site/floor.cgi" >"$work/month.page"
  perl -0777 -pe 's/\A.*?\r?\n\r?\n//s' "$work/month.page" >"$site/month.html"
  floor_command="$build/bench/fcgi_floor $work/month.page"
  if [[ ${BENCH_FCGI_PROGRAM:-} == floor ]]; then
    board_command=$floor_command
    board_label="FastCGI floor in the board's place"
  else
    # Beside the seeded database, which the board finds next to itself.
    cp "${BENCH_FCGI_PROGRAM:-$cgi}" "$site/calendar.fcgi"
    board_command=$site/calendar.fcgi
    board_label="board FastCGI ($(basename "${BENCH_FCGI_PROGRAM:-$cgi}"))"
  fi
  # The first of BENCH_BASELINES, in FastCGI mode beside the same database.
  baseline_command=
  local baseline
  for baseline in ${BENCH_BASELINES:-}; do
    cp "$baseline" "$site/baseline.fcgi"
    baseline_command=$site/baseline.fcgi
    baseline_label="baseline FastCGI ($baseline)"
    break
  done
  chmod 755 "$work" "$site"  # nginx's workers may run as another user
}

# Starts "program [argument]" as procs FastCGI processes on a Unix socket
# with spawn-fcgi; their ids are added to fcgi_pids.
spawn_responder() {
  local socket=$1 procs=$2 command=$3 pid
  # shellcheck disable=SC2086 # command is a program and its argument
  spawn-fcgi -s "$socket" -M 0666 -F "$procs" -P "$work/spawn.pid" -d "$work/fsite" -- $command >/dev/null
  while read -r pid || [[ -n $pid ]]; do
    if [[ -n $pid ]]; then fcgi_pids+=("$pid"); fi
  done <"$work/spawn.pid"
}

stop_responders() {
  local pid
  for pid in "${fcgi_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${fcgi_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  fcgi_pids=()
}

# The board's FastCGI answer to the month page must be the CGI page byte for
# byte: asked once through cgi-fcgi before anything is timed.
check_fastcgi_board() {
  local board_command=${1:-$board_command}
  spawn_responder "$work/check.sock" 1 "$board_command"
  if ! env -i GATEWAY_INTERFACE=CGI/1.1 SERVER_SOFTWARE=bench SERVER_NAME=127.0.0.1 SERVER_PORT=80 \
    SERVER_PROTOCOL=HTTP/1.1 REMOTE_ADDR=127.0.0.1 SCRIPT_NAME=/cgi-bin/calendar.cgi HTTP_ACCEPT=text/html \
    "HTTP_USER_AGENT=Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)" QUERY_STRING=month=199807 REQUEST_METHOD=GET \
    timeout 10 cgi-fcgi -bind -connect "$work/check.sock" 2>/dev/null | cmp -s - "$work/month.page"; then
    stop_responders
    echo "$board_command did not answer the month page over FastCGI as it does as CGI." >&2
    echo "Until the board has its FastCGI mode, run with BENCH_FCGI_PROGRAM=floor." >&2
    return 1
  fi
  stop_responders
}

# lighttpd with mod_fastcgi starting both responders itself (bin-path).
start_fastcgi_lighttpd() {
  local port
  free_port port
  {
    lighttpd_base "$work/fsite" "$port" "$work/lighttpd-fcgi-error.log"
    cat <<CONF
server.modules = ( "mod_fastcgi", "mod_cgi" )
mimetype.assign = ( ".html" => "text/html" )
cgi.assign = ( ".cgi" => "" )
fastcgi.server = (
  "/floor.fcgi" => (( "socket" => "$work/lighttpd-floor.sock", "bin-path" => "$floor_command",
                      "max-procs" => $fcgi_procs, "check-local" => "disable" )),
  "/board.fcgi" => (( "socket" => "$work/lighttpd-board.sock", "bin-path" => "$board_command",
                      "max-procs" => $fcgi_procs, "check-local" => "disable" )),
)
CONF
    if [[ -n $baseline_command ]]; then
      cat <<CONF
fastcgi.server += (
  "/baseline.fcgi" => (( "socket" => "$work/lighttpd-baseline.sock", "bin-path" => "$baseline_command",
                         "max-procs" => $fcgi_procs, "check-local" => "disable" )),
)
CONF
    fi
  } >"$work/lighttpd-fcgi.conf"
  launch_server "$port" "$work/lighttpd-fcgi-error.log" lighttpd -D -f "$work/lighttpd-fcgi.conf"
  server_label="lighttpd $(lighttpd -v | awk '{print $1}' | cut -d/ -f2), mod_fastcgi bin-path, mod_cgi"
}

# nginx with fastcgi_pass to Unix sockets: the responders, and fcgiwrap
# for the board as CGI, started by spawn-fcgi.
start_fastcgi_nginx() {
  local port
  free_port port
  spawn_responder "$work/nginx-floor.sock" "$fcgi_procs" "$floor_command"
  spawn_responder "$work/nginx-board.sock" "$fcgi_procs" "$board_command"
  if [[ -n $baseline_command ]]; then spawn_responder "$work/nginx-baseline.sock" "$fcgi_procs" "$baseline_command"; fi
  spawn_responder "$work/fcgiwrap.sock" "$wrk_connections" /usr/sbin/fcgiwrap
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  fastcgi_temp_path $work/nginx/fastcgi;
  proxy_temp_path $work/nginx/proxy;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; }
  server {
    listen 127.0.0.1:$port;
    root $work/fsite;
    location = /month.html { }
    location = /floor.fcgi { include /etc/nginx/fastcgi_params; fastcgi_pass unix:$work/nginx-floor.sock; }
    location = /board.fcgi { include /etc/nginx/fastcgi_params; fastcgi_pass unix:$work/nginx-board.sock; }
    location = /baseline.fcgi { include /etc/nginx/fastcgi_params; fastcgi_pass unix:$work/nginx-baseline.sock; }
    location = /calendar.cgi {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME $work/fsite/calendar.cgi;
      fastcgi_pass unix:$work/fcgiwrap.sock;
    }
  }
}
CONF
  launch_server "$port" "$work/nginx/error.log" \
    nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;'
  server_label="nginx $(nginx -v 2>&1 | cut -d/ -f2), fastcgi_pass (spawn-fcgi), CGI through fcgiwrap"
}

# One row of the FastCGI table: the static page (not for posts), the FastCGI
# floor, the board's FastCGI mode, the baseline's (with BENCH_BASELINES) and
# the board as CGI, each wrk_seconds long, in an order that turns round by
# round; the ratios are medians of per-round ratios.
fastcgi_row() {
  local name=$1 query=$2 script=$3 round i order targets=(static floor board cgi)
  local -A urls=([static]="/month.html" [floor]="/floor.fcgi" [board]="/board.fcgi$query" [cgi]="/calendar.cgi$query"
                 [base]="/baseline.fcgi$query")
  local -A rps=([static]=0 [base]=0)
  local statics=() floors=() boards=() bases=() cgis=() to_floor=() base_to_floor=() to_cgi=() floor_to_static=()
  [[ -z $script ]] || targets=(floor board cgi)
  [[ -z $baseline_command ]] || targets+=(base)
  for round in $(seq "$wrk_rounds"); do
    for i in "${!targets[@]}"; do
      order=${targets[(i + round) % ${#targets[@]}]}
      rps[$order]=$(requests_per_second "$base_url${urls[$order]}" "$script")
    done
    statics+=("${rps[static]}")
    floors+=("${rps[floor]}")
    boards+=("${rps[board]}")
    bases+=("${rps[base]}")
    cgis+=("${rps[cgi]}")
    to_floor+=("$(awk -v b="${rps[board]}" -v f="${rps[floor]}" 'BEGIN {printf "%.3f", b / f}')")
    base_to_floor+=("$(awk -v b="${rps[base]}" -v f="${rps[floor]}" 'BEGIN {printf "%.3f", b / f}')")
    to_cgi+=("$(awk -v b="${rps[board]}" -v c="${rps[cgi]}" 'BEGIN {printf "%.3f", b / c}')")
    floor_to_static+=("$(awk -v f="${rps[floor]}" -v s="${rps[static]}" 'BEGIN {printf "%.3f", s ? f / s : 0}')")
  done
  printf '| %s | %.0f | %.0f | %.0f | %.0f | %.2f | %.1f | %.2f |' "$name" \
    "$(printf '%s\n' "${statics[@]}" | median)" "$(printf '%s\n' "${floors[@]}" | median)" \
    "$(printf '%s\n' "${boards[@]}" | median)" "$(printf '%s\n' "${cgis[@]}" | median)" \
    "$(printf '%s\n' "${to_floor[@]}" | median)" "$(printf '%s\n' "${to_cgi[@]}" | median)" \
    "$(printf '%s\n' "${floor_to_static[@]}" | median)"
  if [[ -n $baseline_command ]]; then
    printf ' %.0f | %.2f |' "$(printf '%s\n' "${bases[@]}" | median)" "$(printf '%s\n' "${base_to_floor[@]}" | median)"
  fi
  echo
}

fastcgi_table() {
  local more_heads="" more_rule=""
  if [[ -n $baseline_command ]]; then
    more_heads=" $baseline_label req/s | baseline / floor |"
    more_rule="---:|---:|"
  fi
  echo
  echo "### Through $server_label"
  echo
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| page | static req/s | FastCGI floor req/s | $board_label req/s | board CGI req/s" \
    "| FastCGI / floor (target ≥ 0.7) | FastCGI / CGI (target ≥ 20) | floor / static |$more_heads"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|$more_rule"
  fastcgi_row month "?month=199807" ""
  fastcgi_row editor "?date=19980720.dat" ""
  if [[ -z ${BENCH_FCGI_PAGES_ONLY:-} ]]; then
    fastcgi_row "save, same text" "" "$work/fsave-same.lua"
    fastcgi_row "save, new text" "" "$work/fsave-new.lua"
  fi
  echo
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

run_fastcgi_part() {
  prepare_fastcgi_site
  post_script "$work/fsave-same.lua" "$work/fsite/save-same.body"
  post_script "$work/fsave-new.lua" "$work/fsite/save-new.body" "$work/fsite/save-same.body"
  check_fastcgi_board
  if [[ -n $baseline_command ]]; then check_fastcgi_board "$baseline_command"; fi
  echo
  echo "## FastCGI (wrk -t1 -c$wrk_connections, ${wrk_seconds} s a run, $wrk_rounds runs each; $fcgi_procs processes per responder)"
  echo
  echo "Static and floor columns serve the month page in every row; saves are not timed against the static"
  echo "file (0 there)."
  start_fastcgi_lighttpd
  fastcgi_table
  stop_server
  start_fastcgi_nginx
  fastcgi_table
  stop_server
  stop_responders
}

run_micro_part() {
  echo
  echo "## Form decoding and code-page conversion (Google Benchmark)"
  echo
  echo '```'
  "$build/bench/codec_bench" --benchmark_min_time=0.2 2>&1
  echo '```'
}

# One row of the memory table: calendar.cgi run through rss_probe with the
# given environment and body file; its response goes to $work/memory.out.
memory_row() {
  local name=$1 body=$2; shift 2
  env -i SCRIPT_NAME=/calendar.cgi GATEWAY_INTERFACE=CGI/1.1 "$@" \
    "$build/bench/rss_probe" "$work/memory.rss" "$work/memory/calendar.cgi" <"$body" >"$work/memory.out" || true
  local status kib bytes
  status=$(head -n1 "$work/memory.out" | tr -d '\r' | sed 's/^Status: //')
  kib=$(cat "$work/memory.rss")
  bytes=$(stat -c %s "$work/memory.out")
  printf '| %s | %s | %s | %s | %s |\n' "$name" "$(stat -c %s "$body")" "$status" "$bytes" "$kib"
}

# A url-encoded save of day $1 (yyyymmdd) whose body is exactly $2 bytes: the
# entry is letters, which the form decoder takes at any length.
largest_save_head="hidden=19980701.dat&S1="
largest_save() {
  local head="hidden=$1.dat&S1="
  { printf '%s' "$head"; head -c $(($2 - ${#head})) /dev/zero | tr '\0' 'a'; } >"$work/memory-$1.body"
}

# Memory of the month page in a FastCGI process (spawn-fcgi, one request
# each through cgi-fcgi): its resident size after an empty month, then its
# peak as it serves the month of 31 largest entries, once per build
# ($cgi, then BENCH_BASELINES), each copied in turn beside the same database.
fastcgi_month_memory() {
  local path pid base peak bytes socket=$work/memory.sock
  echo
  echo "## The month page's memory in a FastCGI process (31 largest entries; peak growth over the process after an empty month)"
  echo
  echo "| build | page bytes | RSS after an empty month KiB | peak growth KiB | growth / page |"
  echo "|---|---:|---:|---:|---:|"
  cp "$work/memory/calendar.cgi" "$work/memory/measured.cgi"
  for path in "$work/memory/measured.cgi" ${BENCH_BASELINES:-}; do
    cp "$path" "$work/memory/calendar.cgi"
    rm -f "$socket"
    spawn-fcgi -s "$socket" -P "$work/memory.pid" -- "$work/memory/calendar.cgi" >/dev/null
    pid=$(cat "$work/memory.pid")
    env -i SCRIPT_NAME=/calendar.cgi GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET QUERY_STRING=month=199806 \
      cgi-fcgi -bind -connect "$socket" </dev/null >/dev/null
    base=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    env -i SCRIPT_NAME=/calendar.cgi GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET QUERY_STRING=month=199807 \
      cgi-fcgi -bind -connect "$socket" </dev/null >"$work/memory.out"
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    bytes=$(stat -c %s "$work/memory.out")
    printf '| %s | %s | %s | %s | %s |\n' "$([ "$path" = "$work/memory/measured.cgi" ] && echo "$cgi" || echo "$path")" \
      "$bytes" "$base" $((peak - base)) "$(awk -v g=$((peak - base)) -v b="$bytes" 'BEGIN {printf "%.2f", g * 1024 / b}')"
  done
  cp "$work/memory/measured.cgi" "$work/memory/calendar.cgi"
}

# Peak resident memory of the largest requests the program takes and of the
# largest it refuses, with a month whose every day holds the largest entry.
run_memory_part() {
  local limit day form=(REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded)
  limit=$(sed -n 's/^CALENDAR_MAX_BODY_BYTES:STRING=//p' "$build/CMakeCache.txt")
  # The largest save the limits take: the body's, or the entry's characters.
  local chars save_bytes head_bytes=${#largest_save_head}
  chars=$(sed -n 's/^CALENDAR_MAX_ENTRY_CHARACTERS:STRING=//p' "$build/CMakeCache.txt")
  save_bytes=$((head_bytes + chars < limit ? head_bytes + chars : limit))
  mkdir -p "$work/memory"
  cp "$cgi" "$work/memory/calendar.cgi"
  : >"$work/empty.body"
  echo
  echo "## Peak memory (ru_maxrss through rss_probe; body limit $limit bytes, entries of $chars characters)"
  echo
  echo "| request | body bytes | status | response bytes | peak RSS KiB |"
  echo "|---|---:|---|---:|---:|"
  for day in $(seq -w 1 31); do
    largest_save "199807$day" "$save_bytes"
    if [ "$day" = 31 ]; then
      memory_row "save of the largest entry (31st of 31)" "$work/memory-19980731.body" "${form[@]}" \
        CONTENT_LENGTH="$save_bytes"
    else
      memory_row "" "$work/memory-199807$day.body" "${form[@]}" CONTENT_LENGTH="$save_bytes" >/dev/null
    fi
  done
  memory_row "month page, 31 largest entries" "$work/empty.body" REQUEST_METHOD=GET QUERY_STRING=month=199807
  memory_row "editor of a largest entry" "$work/empty.body" REQUEST_METHOD=GET QUERY_STRING=date=19980720.dat
  head -c 67108864 /dev/zero | tr '\0' 'a' >"$work/memory-64m.body"
  memory_row "64 MiB POST (refused unread)" "$work/memory-64m.body" "${form[@]}" CONTENT_LENGTH=67108864
  largest_save 19980701 $((limit + 1))
  memory_row "one byte over the limit" "$work/memory-19980701.body" "${form[@]}" CONTENT_LENGTH=$((limit + 1))
  head -c "$limit" /dev/zero | tr '\0' '=' >"$work/memory-fields.body"
  memory_row "$limit × \"=\" (too many fields)" "$work/memory-fields.body" "${form[@]}" CONTENT_LENGTH="$limit"
  { printf 'hidden=19980701.dat&S1='; head -c 32760 /dev/zero | tr '\0' 'a'; printf '%%Z'; } >"$work/memory-escape.body"
  memory_row "bad escape at the end of a 32 KiB field" "$work/memory-escape.body" "${form[@]}" \
    CONTENT_LENGTH="$(stat -c %s "$work/memory-escape.body")"
  largest_save 19980701 "$limit"
  head -c $((limit - 1)) "$work/memory-19980701.body" >"$work/memory-short.body"
  memory_row "the largest save, ending one byte early" "$work/memory-short.body" "${form[@]}" CONTENT_LENGTH="$limit"
  fastcgi_month_memory
}

run_history_part() {
  echo
  echo "## A save with the history against one without (one durable commit each, on disk)"
  echo
  (cd "$build" && "$build/bench/history_bench")  # on the build's disk, not a tmpfs
}

install_packages
build_programs
work=$(mktemp -d "${TMPDIR:-/tmp}/calendar-bench-XXXXXX")
server_pid=
fcgi_pids=()
trap 'stop_server; stop_responders; rm -rf "$work"' EXIT

echo "# calendar.cgi benchmark"
echo
echo "$(nproc) cores, $(uname -sr); $cgi: $(file -b "$cgi" | cut -d, -f1-2,4 | tr -s ' ')"
if [[ $parts == *" spawn "* ]]; then run_spawn_part; fi
if [[ $parts == *" server "* ]]; then run_server_part; fi
if [[ $parts == *" fastcgi "* ]]; then run_fastcgi_part; fi
if [[ $parts == *" micro "* ]]; then run_micro_part; fi
if [[ $parts == *" memory "* ]]; then run_memory_part; fi
if [[ $parts == *" history "* ]]; then run_history_part; fi
