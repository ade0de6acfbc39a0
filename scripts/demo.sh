#!/usr/bin/env bash
# Installs what is missing, builds, loads a sample payroll period into a new
# SQLite database in build/demo/, exports its voucher to the interface file
# build/demo/plema.txt and checks that file part by part.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >/dev/null
bin=build/release/bin
demo=build/demo
mkdir -p "$demo"
rm -f "$demo/plema.db" "$demo/plema.txt"

"$bin/plema" demo --db "$demo/plema.db"
echo
echo "Running the export:"
"$bin/plema" export --db "$demo/plema.db" --year 2026 --month 11 --out "$demo/plema.txt" --erase 2>&1
echo
echo "Checking the file (plema verify):"
"$bin/plema" verify "$demo/plema.txt"
echo
echo "Interface file: $demo/plema.txt ($(wc -l <"$demo/plema.txt") lines of 247 characters)"
echo "It is Windows-1252 text; to read it here:"
echo "  iconv -f WINDOWS-1252 -t UTF-8 $demo/plema.txt | less -S"
