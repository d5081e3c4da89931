#!/usr/bin/env bash
# Guards the default build of calendar.cgi: every request is a new process,
# so the program must load no shared library and no gconv module.
#
#   static_build_test.sh CALENDAR_CGI [STRACE]
#
# Fails when the ELF file asks for a program interpreter or a shared library
# or holds libfcgi, or when a month page or a save (run under strace, in a
# fresh directory so that the database is created too) opens a shared library
# or anything of gconv at run time.
set -euo pipefail

cgi=$1
strace=${2:-strace}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

headers=$(readelf --program-headers --dynamic --wide "$cgi")
if grep -q "INTERP" <<<"$headers"; then fail "$cgi asks for a program interpreter (dynamic linking)"; fi
if grep -q "(NEEDED)" <<<"$headers"; then
  fail "$cgi needs shared libraries: $(grep "(NEEDED)" <<<"$headers" | tr -s ' ' | tr '\n' ' ')"
fi

# The FastCGI records are read by the board's own layer: libfcgi (whose
# symbols begin with FCGX_, FCGI_ or OS_) must not be linked in.
if symbols=$(nm "$cgi" 2>/dev/null) && [[ -n $symbols ]]; then
  if grep -E ' (FCGX_|FCGI_|OS_LibInit)' <<<"$symbols"; then fail "$cgi links libfcgi (the symbols above)"; fi
fi

strace=$(command -v "$strace") || fail "strace is needed to watch what the program opens (apt-get install strace)"

work=$(mktemp -d "${TMPDIR:-/tmp}/calendar-static-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$cgi" "$work/calendar.cgi"

# Runs one request under strace: $1 is the request method, $2 the query
# string, $3 the body.
request() {
  printf '%s' "$3" | env -i REQUEST_METHOD="$1" QUERY_STRING="$2" SCRIPT_NAME=/cgi-bin/calendar.cgi \
    CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH="${#3}" \
    "$strace" -f -qq -e trace=open,openat,openat2,execve -o "$work/trace" "$work/calendar.cgi" >"$work/page" ||
    fail "the $1 request \"$2\" exited with status $?"
  head -c 16 "$work/page" | grep -q "^Status: 200 OK" || fail "the $1 request \"$2\" did not answer 200 OK: $(head -c 200 "$work/page")"
  if grep -E '\.so([."]|$)|gconv' "$work/trace"; then fail "the $1 request \"$2\" opened the files above at run time"; fi
}

# A save decodes a CP932 body ("あ") and the month page encodes one.
request POST "" "hidden=19980720.dat&S1=%82%A0&B2=%91%97%90M"
request GET "month=199807" ""
echo "calendar.cgi is static and opened no shared library or gconv module"
