#!/usr/bin/env bash
# Benchmark, not a test: the close report of an interface file of 1,000,000
# lines (BENCH_LINES) made of small documents, a header and four detail
# lines each, none of them balanced (so every part has a problem): the worst
# case for the page. Targets: plema report in at most 64 MiB of memory and
# 2 s, and the page opened by a headless chromium (when there is one) within
# a minute. Prints the time, the memory, the page's size and how long the
# browser took.
set -euo pipefail
cd "$(dirname "$0")/.."

lines=${BENCH_LINES:-1000000}
bash scripts/build.sh release >/dev/null
bin=build/release/bin
work=build/bench
mkdir -p "$work"
db="$work/report.db" file="$work/report_$lines.txt" page="$work/report_$lines.html"
rm -f "$db"
"$bin/plema" demo --db "$db" --rows 5000 >/dev/null
"$bin/plema" export --db "$db" --year 2026 --month 11 --out "$work/report_demo.txt" --erase -q
# The demo's first document: its header and its first four detail lines, again and again.
head -n 5 "$work/report_demo.txt" | awk -v n="$lines" '{ l[NR] = $0 } END {
  for (i = 0; i < n; i++) print l[i % 5 + 1] }' >"$file"

read -r seconds kib < <( { /usr/bin/time -f '%e %M' "$bin/plema" report "$file" --html "$page" >/dev/null; } 2>&1 | tail -n 1)
mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
echo "plema report of $lines lines: $seconds s, $mib MiB at most; page $(stat -c %s "$page") bytes"
status=0
awk -v k="$kib" 'BEGIN { ok = k <= 64 * 1024; printf "target: at most 64 MiB: %s\n", ok ? "met" : "MISSED"; exit !ok }' ||
  status=1
awk -v s="$seconds" 'BEGIN { ok = s <= 2; printf "target: at most 2 s: %s\n", ok ? "met" : "MISSED"; exit !ok }' ||
  status=1
# The reconciliation too: an export of the demo's payroll of 1,000,000
# movements (BENCH_ROWS), reported with its database.
rows=${BENCH_ROWS:-1000000}
big_db="$work/report_big.db" big="$work/report_big.txt"
rm -f "$big_db"
"$bin/plema" demo --db "$big_db" --rows "$rows" >/dev/null
"$bin/plema" export --db "$big_db" --year 2026 --month 11 --out "$big" --erase -q
read -r seconds kib < <( { /usr/bin/time -f '%e %M' "$bin/plema" report "$big" --db "$big_db" \
  --html "$work/report_big.html" >/dev/null; } 2>&1 | tail -n 1)
echo "plema report --db of $(wc -l <"$big") lines from $rows movements: $seconds s," \
     "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }') MiB at most"
awk -v k="$kib" -v s="$seconds" 'BEGIN { ok = k <= 64 * 1024 && s <= 2
  printf "target: reconciled in at most 64 MiB and 2 s: %s\n", ok ? "met" : "MISSED"; exit !ok }' || status=1
if [ -x /usr/bin/chromium ]; then
  profile=$(mktemp -d)
  sandbox=()   # chromium refuses to start as root with its sandbox on
  [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
  start=$(date +%s.%N)
  if timeout 60 chromium --headless "${sandbox[@]}" --disable-gpu --user-data-dir="$profile" --hide-scrollbars \
      --screenshot="$work/report_$lines.png" --window-size=1000,1400 "file://$PWD/$page" >/dev/null 2>&1; then
    echo "chromium opened the page in $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s" \
         "(screenshot $work/report_$lines.png)"
  else
    echo "target: the page opens in a browser within a minute: MISSED"
    status=1
  fi
  rm -rf "$profile"
fi
exit $status
