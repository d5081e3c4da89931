#!/bin/bash
# Every file under src/ includes only headers of its own layer and of the
# layers below it, as doc/hacking.md draws them. A file in a folder no layer
# names, or a header no layer owns, fails too, so that a new one is placed.
# Usage: layers_test.sh [SRC_DIR]
set -eu
cd "${1:-$(dirname "$0")/../../src}"

find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.h.in' \) -printf '%P\0' |
  xargs -0 awk '
    BEGIN {
      # What each layer may include besides itself.
      below["base"] = ""
      below["gateway"] = "base"
      below["site"] = "base"
      below["store"] = "base"
      below["board"] = "base gateway site store"
      below["admin"] = "base site store"
      below["main"] = "base gateway site store board"
      # The headers the build generates into no folder, by their layer.
      generated["version.h"] = "base"
      generated["site_settings.h"] = "site"
      generated["admin_settings.h"] = "admin"
    }
    FNR == 1 {
      path = FILENAME
      if (path == "main.cpp") layer = "main"
      else if (path ~ /\//) layer = substr(path, 1, index(path, "/") - 1)
      else if (path ~ /\.h\.in$/) layer = generated[substr(path, 1, length(path) - 3)]
      else layer = ""
      folder = path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/)) : ""
      if (layer == "" || !(layer in below)) { print path ": in no layer"; ++faults; nextfile }
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      header = $0
      sub(/^[^"]*"/, "", header)
      sub(/".*/, "", header)
      if (header ~ /\//) target = substr(header, 1, index(header, "/") - 1)
      else if (header in generated) target = generated[header]
      else if (system("test -e \"" folder header "\"") == 0) next  # beside the file
      else { print path ":" FNR ": \"" header "\" belongs to no layer"; ++faults; next }
      # The driver side of a request belongs to the gateway alone.
      if (header == "gateway/exchange.h" && layer != "gateway") {
        print path ":" FNR ": " layer " includes \"" header "\", which only the gateway may"
        ++faults
      }
      if (target != layer && index(" " below[layer] " ", " " target " ") == 0) {
        print path ":" FNR ": " layer " includes \"" header "\" of " target
        ++faults
      }
    }
    END {
      if (faults > 0) { print faults " include(s) against the layers"; exit 1 }
    }'
