#!/usr/bin/env bash
# Keeps app/'s folders in one strict order: a file may include files of its own folder and of the
# folders below it, never of a folder above it, so no two folders depend on each other in a circle.
# Prints every include that runs upwards (file, line, include) and fails if there is one.
#
#   tools/check-layers.sh [app folder]
set -euo pipefail

# Lowest first. The files at the top of app/ itself (main.cpp) stand above all of them.
layers="utils services model database http mod worker design platform tutorial page boot"

app="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../app}" && pwd)"
cd "$app"
find . -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\n' | LC_ALL=C sort |
  LC_ALL=C awk -v layers="$layers" '
    function normal(path,   n, parts, out, k, i) {
      n = split(path, parts, "/"); k = 0
      for (i = 1; i <= n; i++) {
        if (parts[i] == "." || parts[i] == "") continue
        if (parts[i] == "..") { if (k > 0) k--; continue }
        out[++k] = parts[i]
      }
      path = ""
      for (i = 1; i <= k; i++) path = path (i > 1 ? "/" : "") out[i]
      return path
    }
    function folder(path) { return index(path, "/") ? substr(path, 1, index(path, "/") - 1) : "" }
    function rank(path,   f) { f = folder(path); return f == "" ? top : (f in ranks ? ranks[f] : -1) }
    BEGIN { top = split(layers, names, " "); for (i = 1; i <= top; i++) ranks[names[i]] = i - 1 }
    { files[++count] = $0; present[$0] = 1 }
    END {
      for (f = 1; f <= count; f++) {
        file = files[f]; from = rank(file)
        if (from < 0) {
          printf "app/%s: its folder %s/ has no place in the order (%s)\n", file, folder(file), layers
          unplaced++; continue
        }
        dir = file; sub(/\/?[^\/]*$/, "", dir)
        line = 0
        while ((getline text < file) > 0) {
          line++
          if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
          inc = text; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
          if (inc in present) target = inc
          else if (normal(dir "/" inc) in present) target = normal(dir "/" inc)
          else continue  # a system, Qt or generated header
          if (rank(target) > from) {
            printf "app/%s:%d: #include \"%s\" runs upwards (%s/ stands above %s/)\n", file, line, inc, folder(target), folder(file)
            upward++
          }
        }
        close(file)
      }
      if (upward + unplaced > 0) {
        printf "app/\x27s folders, lowest first: %s\n", layers
        printf "%d include(s) run upwards; %d file(s) lie outside these folders.\n", upward, unplaced
        exit 1
      }
      printf "Every include in app/ runs downwards or stays in its folder (%s).\n", layers
    }'
