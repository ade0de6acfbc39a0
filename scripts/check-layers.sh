#!/usr/bin/env bash
# Checks that every #include "..." of the sources points down the layers:
# for each folder, the folders (or single headers) its files may include.
# A file takes the rule of its own folder, or else of the nearest folder
# above it that has one. Prints each include that breaks a rule, with its
# file and line, and exits 1; a source folder with no rule is an error too.
#   scripts/check-layers.sh [SOURCE_DIR]   (default: the tree it is in)
set -euo pipefail -f   # -f: the rules hold "*", which is no file name
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The module (procedure/, export/) sees only host/ and platform/ below it;
# a host side that calls the module sees only its interface header, and one
# that loads the window plug-in only the plug-in's. `*` allows anything.
declare -A may=(
  [platform]="platform/"
  [platform/qt]="platform/ platform/qt/"
  [host]="host/ platform/"
  [hostapp/db]="hostapp/db/ hostapp/db/pg/ host/"
  [hostapp/db/pg]="hostapp/db/ hostapp/db/pg/"
  [hostapp/lib]="hostapp/lib/ hostapp/db/ host/ platform/"
  [export]="export/ host/ platform/"
  [procedure]="procedure/ export/ host/ platform/"
  [hostapp/verify]="hostapp/verify/ hostapp/lib/ hostapp/db/ host/ platform/"
  [hostapp/journal]="hostapp/journal/ hostapp/lib/ hostapp/db/ host/ platform/"
  [hostapp/sample]="hostapp/sample/ hostapp/lib/ hostapp/db/ host/ platform/ procedure/module_interface.h"
  [hostapp/report]="hostapp/report/ hostapp/verify/ hostapp/journal/ hostapp/lib/ hostapp/db/ host/ platform/"
  [hostapp/run]="hostapp/run/ hostapp/verify/ hostapp/journal/ hostapp/sample/ hostapp/report/
                 hostapp/lib/ hostapp/db/ host/ platform/ procedure/module_interface.h
                 hostapp/gui/gui_plugin.h plema_version.h"
  [hostapp/cli]="hostapp/cli/ hostapp/run/ hostapp/verify/ hostapp/journal/ hostapp/sample/
                 hostapp/report/ hostapp/lib/ hostapp/db/ host/ platform/
                 procedure/module_interface.h hostapp/gui/gui_plugin.h plema_version.h"
  [hostapp/gui]="hostapp/gui/ hostapp/lib/ hostapp/db/ host/ platform/ platform/qt/
                 procedure/module_interface.h"
  [tests]="*"
  [bench]="*"
  [fuzz]="*"
)

# The rule of a folder: its own, or the nearest one above it.
rule_of() {
  local dir=$1
  while [ -n "$dir" ] && [ "$dir" != . ]; do
    if [ -n "${may[$dir]+set}" ]; then echo "$dir"; return; fi
    dir=$(dirname "$dir")
  done
}

# True when `include` is one of `allowed`: a folder's own headers (the
# folder, not its subfolders) or a header named whole.
allowed() {
  local include=$1 entry folder
  folder=$(dirname "$include")/
  [ "$folder" = ./ ] && folder=""
  for entry in $2; do
    [ "$entry" = "*" ] && return 0
    [ "$entry" = "$include" ] && return 0
    [ "$entry" = "$folder" ] && return 0
  done
  return 1
}

status=0
declare -A missing=()
while IFS= read -r file; do
  dir=$(dirname "$file")
  rule=$(rule_of "$dir")
  if [ -z "$rule" ]; then
    missing[$dir]=1
    continue
  fi
  while IFS=: read -r line include; do
    if ! allowed "$include" "${may[$rule]}"; then
      echo "$file:$line: includes \"$include\", which $rule/ may not include" \
           "(it may include: $(echo ${may[$rule]}))"
      status=1
    fi
  done < <(awk '/^[[:space:]]*#[[:space:]]*include[[:space:]]*"/ {
                 match($0, /"[^"]+"/); print FNR ":" substr($0, RSTART + 1, RLENGTH - 2) }' "$file")
done < <(find . -path ./build -prune -o -path './.*' -prune -o \
              \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -type f -print | sed 's|^\./||' | sort)

for dir in "${!missing[@]}"; do
  echo "$dir/: no layer rule for this folder: give it one in scripts/check-layers.sh"
  status=1
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
