#!/usr/bin/env bash
# Benchmark, not a test: the export of one voucher through the real window
# (offscreen when there is no display) against the same export headless, on
# an SQLite database of BENCH_ROWS movements (1,000,000 by default). The
# window's progress must cost next to nothing: the target is a ratio of at
# most 1.10.
set -euo pipefail
cd "$(dirname "$0")/.."

rows=${BENCH_ROWS:-1000000}
bash scripts/build.sh release >/dev/null
bin=build/release/bin
work=build/bench
mkdir -p "$work"
db="$work/window_$rows.db"
rm -f "$db"
"$bin/plema_bench_generate" --db "$db" --rows "$rows" >/dev/null

result=$("$bin/plema_bench_window" --db "$db" --year 2026 --month 11 --out "$work/window_out.txt" 2>/dev/null)
echo "$rows movements: $result"
awk -v r="$result" 'BEGIN { n = split(r, f, " "); ratio = f[n]
  printf "target: ratio at most 1.10: %s\n", ratio <= 1.10 ? "met" : "MISSED"; exit ratio > 1.10 }'
