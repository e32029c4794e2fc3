#!/usr/bin/env bash
# Installs the pinned playwright-core (package-lock.json beside this script) into DEST with
# npm ci, once for each version of the lock file. playwright-core downloads no browser: the
# tests drive the system's Chromium.
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dest="$1"
stamp="$dest/node_modules/.miravet-package-lock.json"
if cmp -s "$src/package-lock.json" "$stamp"; then
  exit 0
fi
mkdir -p "$dest"
cp "$src/package.json" "$src/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
cp "$src/package-lock.json" "$stamp"
