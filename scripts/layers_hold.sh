#!/usr/bin/env bash
# Fails on every include between src/ folders that the layer table refuses.
# Usage: layers_hold.sh [source folder] [layer table]   (defaults: src/ and cmake/layers.txt)
# A quoted header is found as the compiler finds it: beside the including file first, then from the
# source root (a leading "src/" is the root spelled out); an angle-bracket header whose first folder
# is a source folder is a project header too.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="${1:-$here/src}"
table="${2:-$here/cmake/layers.txt}"
files="$(mktemp)"
trap 'rm -f "$files"' EXIT
(cd "$src" && find . -type f | sed 's|^\./||') >"$files"

grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$src" |
  awk -v src="$src/" -v table="$table" -v files="$files" '
    # The longest folder of the table that holds the path, or "" for none.
    function folder_of(path,    f, best) {
      best = ""
      for (f in allowed)
        if ((path == f || index(path, f "/") == 1) && length(f) > length(best)) best = f
      return best
    }
    # The path with its "." and ".." steps taken, or "" when it climbs above the source root.
    function normalised(path,    steps, n, i, kept, k, out) {
      n = split(path, steps, "/"); k = 0
      for (i = 1; i <= n; i++) {
        if (steps[i] == "." || steps[i] == "") continue
        if (steps[i] == "..") { if (k == 0) return ""; k--; continue }
        kept[++k] = steps[i]
      }
      out = ""
      for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") kept[i]
      return out
    }
    function from_root(header) {
      sub(/^(\.\/)?src\//, "", header)
      return normalised(header)
    }
    # The source path a header names, or "" when it is not a project header.
    function project_path(header, quoted, including_dir,    beside, first) {
      if (quoted) {
        beside = normalised(including_dir "/" header)
        if (beside != "" && (beside in present || header ~ /^\.\.?\//)) return beside
        return from_root(header)
      }
      header = from_root(header)
      first = header; sub(/\/.*/, "", first)
      return (index(header, "/") && first in source_folders) ? header : ""
    }
    BEGIN {
      while ((getline line < table) > 0) {
        if (line ~ /^[[:space:]]*(#|$)/) continue
        split(line, parts, ":")
        allowed[parts[1]] = " " parts[2] " "
      }
      while ((getline line < files) > 0) {
        present[line] = 1
        if (index(line, "/")) { sub(/\/.*/, "", line); source_folders[line] = 1 }
      }
      toolkit = "^(gtk|gtk-[0-9.]+|gdk|gdkx|gdk-pixbuf|gsk|webkit|webkit2|webkitgtk-[0-9.]+|jsc|JavaScriptCore|" \
                "glib|glib-object|glib-unix|gio|gio-unix-[0-9.]+|gmodule|gobject|libsoup|libsoup-[0-9.]+|" \
                "soup|atk|X11)(/|\\.h$)"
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
      quoted = substr(text, RSTART, 1) == "\""
      including_dir = relative; sub(/\/[^\/]*$/, "", including_dir)
      path = project_path(header, quoted, including_dir)
      if (path != "") target = folder_of(path)
      else target = (!quoted && header ~ toolkit) ? "gtk" : ""
      if (target == "" || target == own || index(allowed[own], " " target " ")) next
      print relative ":" number ": " own " may not include " target " (" header ")"
      bad++
    }
    END {
      if (bad) { print bad " include(s) break the layers of " table; exit 1 }
    }'
