#!/bin/bash
# Only the store speaks to a database: no file under src/ outside src/store
# holds SQL text, calls SQLite or libpq, or keeps a handle of the store's
# backends. Usage: store_seam_test.sh [SRC_DIR]
set -eu
cd "${1:-$(dirname "$0")/../../src}"

# A statement's opening words as the store writes them, the two client
# libraries' headers and calls, and the backends' handle classes.
sql='SELECT\b.*\bFROM\b|INSERT (OR [A-Z]+ )?INTO\b|\bUPDATE\s+"?\w+"?\s+SET\b|DELETE FROM\b|\b(CREATE|DROP|ALTER)( TEMP| UNIQUE)? (TABLE|INDEX|TRIGGER|VIEW)\b|PRAGMA\s+\w+|\bBEGIN (IMMEDIATE|EXCLUSIVE|TRANSACTION)\b|\bSAVEPOINT\b'
client='#\s*include\s*[<"](sqlite3|libpq-fe)\.h|\bsqlite3_\w+|\bPQ[a-z]\w*\s*\(|\b(SqliteDatabase|SqliteStatement|PgConnection|PgResult)\b'

found=$(find . -path ./store -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.h.in' \) -print0 |
  xargs -0 grep -nE -- "$sql|$client" || true)
if [ -n "$found" ]; then
  printf '%s\n' "$found"
  echo "database work outside src/store: move it behind the store's seam"
  exit 1
fi
