#!/usr/bin/env bash
# Fails on every include between src/ folders that the layer table refuses.
# Usage: layers_hold.sh [source folder] [layer table]   (defaults: src/ and cmake/layers.txt)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="${1:-$here/src}"
table="${2:-$here/cmake/layers.txt}"

grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$src" |
  awk -v src="$src/" -v table="$table" '
    # The longest folder of the table that holds the path, or "" for none.
    function folder_of(path,    f, best) {
      best = ""
      for (f in allowed)
        if ((path == f || index(path, f "/") == 1) && length(f) > length(best)) best = f
      return best
    }
    BEGIN {
      while ((getline line < table) > 0) {
        if (line ~ /^[[:space:]]*(#|$)/) continue
        split(line, parts, ":")
        allowed[parts[1]] = " " parts[2] " "
      }
      toolkit = "^(gtk|gdk|gdk-pixbuf|webkit2|glib|glib-object|gio|jsc|JavaScriptCore|libsoup)(/|\\.h$)"
    }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2); number = rest; sub(/:.*/, "", number)
      text = substr(rest, length(number) + 2)
      relative = substr(file, length(src) + 1)
      own = folder_of(relative)
      if (own == "") {
        if (!(relative in unlisted)) print relative ": its folder is not in " table
        unlisted[relative] = 1; bad++; next
      }
      match(text, /[<"][^>"]+[>"]/)
      header = substr(text, RSTART + 1, RLENGTH - 2)
      if (substr(text, RSTART, 1) == "<") target = header ~ toolkit ? "gtk" : ""
      else target = folder_of(header)
      if (target == "" || target == own || index(allowed[own], " " target " ")) next
      print relative ":" number ": " own " may not include " target " (" header ")"
      bad++
    }
    END {
      if (bad) { print bad " include(s) break the layers of " table; exit 1 }
    }'
