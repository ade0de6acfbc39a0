#!/bin/bash
# Compares the interface file and the trace two builds of plema write for the
# same sample databases (the demo's 5,000 movements and a 100,000-row sample
# by default): a change that must not touch clean data leaves them the same
# to the byte.
#   scripts/same-output.sh OLD_PLEMA NEW_PLEMA [ROWS...]
set -euo pipefail
old=${1:?usage: same-output.sh OLD_PLEMA NEW_PLEMA [ROWS...]}
new=${2:?usage: same-output.sh OLD_PLEMA NEW_PLEMA [ROWS...]}
shift 2
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(5000 100000)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
for n in "${rows[@]}"; do
  "$new" demo --db "$dir/$n.db" --rows "$n" >/dev/null
  for side in old new; do
    "${!side}" export --db "$dir/$n.db" --year 2026 --month 11 --out "$dir/$n.$side.txt" --erase \
      --trace-file "$dir/$n.$side.trace" --set "Visualizar DLL PLEMA=1" >/dev/null 2>&1
  done
  for kind in txt trace; do
    if cmp -s "$dir/$n.old.$kind" "$dir/$n.new.$kind"; then
      echo "$n rows: the $kind files are the same ($(stat -c %s "$dir/$n.new.$kind") bytes)"
    else
      echo "$n rows: the $kind files DIFFER"
      status=1
    fi
  done
  rm -f "$dir/$n".*.trace
done
exit $status
