#!/usr/bin/env bash
# Installs what plema needs to build and run (only what is missing), builds
# the plema program and the export module, loads a sample payroll period into
# a new SQLite database in build/demo/, exports its voucher to the interface
# file build/demo/plema.txt, checks that file part by part and writes its
# close report build/demo/report.html.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { printf '\n== %s\n' "$*"; }

step "Checking the packages plema needs to build (scripts/install-deps.sh build)"
bash scripts/install-deps.sh build

step "Configuring the build of the command line alone in build/cli"
cmake --preset cli >/dev/null
step "Building plema and the export module (a minute or two the first time)"
cmake --build --preset cli -j "$(nproc)" >/dev/null
bin=build/cli/bin
demo=build/demo
mkdir -p "$demo"
rm -f "$demo/plema.db" "$demo/plema.txt" "$demo/report.html"

step "Loading the sample period: plema demo --db $demo/plema.db"
"$bin/plema" demo --db "$demo/plema.db"
step "Running the export: plema export --db $demo/plema.db --year 2026 --month 11 --out $demo/plema.txt --erase"
"$bin/plema" export --db "$demo/plema.db" --year 2026 --month 11 --out "$demo/plema.txt" --erase 2>&1
step "Checking the file: plema verify $demo/plema.txt"
"$bin/plema" verify "$demo/plema.txt"
step "Writing the close report: plema report $demo/plema.txt --db $demo/plema.db --html $demo/report.html"
"$bin/plema" report "$demo/plema.txt" --db "$demo/plema.db" --html "$demo/report.html"
echo
echo "Interface file: $demo/plema.txt ($(wc -l <"$demo/plema.txt") lines of 247 characters)"
echo "Close report: $demo/report.html (open it in a browser)"
echo "It is Windows-1252 text; to read it here:"
echo "  iconv -f WINDOWS-1252 -t UTF-8 $demo/plema.txt | less -S"
echo "The program is $bin/plema; to have it as plema, install it (see Installing in README.md)."
