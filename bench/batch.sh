#!/usr/bin/env bash
# Benchmark, not a test: eight vouchers of one period exported by one
# `plema batch --jobs 8` against the eight single `plema export` runs one
# after another, on an SQLite file and on PostgreSQL (the database
# PLEMA_BENCH_PG names, set aside for the benchmark: its movements of the
# vouchers in 2026-11 are replaced; or else a private server started for
# the run; PLEMA_BENCH_PG=none leaves PostgreSQL out).
#
#   bench/batch.sh      BENCH_RUNS=3, BENCH_ROWS=250000 (per voucher), BENCH_VOUCHERS=8
#
# Each way is run BENCH_RUNS times after one warm-up; the table shows the
# medians and the speed-up. Every file is checked for the line count the
# generator expects, so a fast wrong run is not a result.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

runs=${BENCH_RUNS:-3}
rows=${BENCH_ROWS:-250000}
count=${BENCH_VOUCHERS:-8}
year=2026 month=11

cmake --preset release >/dev/null
cmake --build --preset release -j "${BENCH_BUILD_JOBS:-6}" --target plema plema_module plema_bench_generate >/dev/null
bin=build/release/bin
work=build/bench-batch
rm -rf "$work"
mkdir -p "$work/out"

vouchers=()
for ((v = 0; v < count; v++)); do vouchers+=("$((301 + v))"); done

# measure CMD...: one warm-up, then $runs timed runs; sets SECONDS_MEDIAN.
measure() {
  local times=() start end
  "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; return 1; }
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; return 1; }
    end=$(date +%s%N)
    times+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }')")
  done
  SECONDS_MEDIAN=$(median_of "${times[@]}")
}

# The eight exports one after another, each a process of its own.
singles() {
  local db=$1 v
  for v in "${vouchers[@]}"; do
    "$bin/plema" export --db "$db" --year $year --month $month --voucher "$v" \
      --out "$work/out/single-$v.txt" --erase --quiet --set "Visualizar DLL PLEMA=0"
  done
}

# The same exports as one batch.
batch() {
  local db=$1 args=() v
  for v in "${vouchers[@]}"; do args+=(--voucher "$v"); done
  "$bin/plema" batch --db "$db" --year $year --month $month "${args[@]}" --out-dir "$work/out" \
    --name "batch-{voucher}.txt" --jobs "$count" --erase --quiet --set "Visualizar DLL PLEMA=0"
}

results=()
failed=0

# load DB [--replace]: the vouchers' movements; sets EXPECTED (lines per voucher).
load() {
  local db=$1 v info
  shift
  EXPECTED=()
  for v in "${vouchers[@]}"; do
    info=$("$bin/plema_bench_generate" --db "$db" --rows "$rows" --voucher "$v" "$@")
    EXPECTED+=("$(sed -n 's/^expected_lines=//p' <<<"$info")")
  done
}

bench() {
  local name=$1 db=$2 i verdict=ok
  measure singles "$db"
  local singles_s=$SECONDS_MEDIAN
  measure batch "$db"
  local batch_s=$SECONDS_MEDIAN
  for i in "${!vouchers[@]}"; do
    check_output "$work/out/single-${vouchers[$i]}.txt" "${EXPECTED[$i]}" || { verdict=WRONG; failed=1; }
    cmp -s "$work/out/single-${vouchers[$i]}.txt" "$work/out/batch-${vouchers[$i]}.txt" \
      || { echo "batch file of ${vouchers[$i]} differs from the single export's" >&2; verdict=WRONG; failed=1; }
  done
  results+=("$(awk -v n="$name" -v s="$singles_s" -v b="$batch_s" -v v="$verdict" 'BEGIN {
      printf "%-10s %12.3f %10.3f %9.2fx %s", n, s, b, s / b, v }')")
}

db="$work/mcn.db"
load "$db"
bench sqlite "$db"

if [ -z "${PLEMA_BENCH_PG:-}" ]; then
  pgdir=$(mktemp -d /tmp/plema-bench-pg.XXXXXX)
  trap 'bash scripts/pg-server.sh stop "$pgdir" >/dev/null 2>&1 || true; rm -rf "$pgdir"' EXIT
  PLEMA_BENCH_PG=$(bash scripts/pg-server.sh start "$pgdir")
fi
if [ "$PLEMA_BENCH_PG" != none ]; then
  load "$PLEMA_BENCH_PG" --replace
  psql "$PLEMA_BENCH_PG" -X -q -c "VACUUM ANALYZE MCN" >/dev/null
  bench postgresql "$PLEMA_BENCH_PG"
fi

echo
echo "$count vouchers of $rows movements: $count single exports one after another against"
echo "plema batch --jobs $count; median of $runs runs after a warm-up, tracing off; $(nproc) cores"
printf '%-10s %12s %10s %10s %s\n' database "singles s" "batch s" speed-up check
printf '%s\n' "${results[@]}"
exit $failed
