#!/usr/bin/env bash
# Benchmark, not a test: times `plema export` of a whole voucher against the
# floor, the database's own shell running the very same SELECT with its
# output thrown away, on SQLite databases of 100,000 and 1,000,000 movements
# and on PostgreSQL: the database PLEMA_BENCH_PG names, set aside for the
# benchmark (its movements of voucher 206 in 2026-11 are replaced), or else a
# private server started for the run and stopped after it
# (PLEMA_BENCH_PG=none leaves PostgreSQL out).
#
#   bench/run.sh                 BENCH_RUNS=5 and BENCH_SIZES="100000 1000000" by default
#
# Every size is run BENCH_RUNS times after one warm-up run; the table shows
# the medians, rows per second, the ratio to the floor and the peak resident
# memory of the export. Each export's file is checked for the line count the
# generator expects, so a fast wrong run is not a result.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-5}
read -r -a sizes <<<"${BENCH_SIZES:-100000 1000000}"
year=2026 month=11 voucher=206
line_bytes=249   # 247 characters, CR LF

bash scripts/build.sh release >/dev/null
bin=build/release/bin
work=build/bench
mkdir -p "$work"

# The statement the export builds for the period and voucher, as the module
# itself writes it: the " FILTRADO MCN " line of a traced export of a
# one-movement sample of that period.
statement_of_export() {
  local db="$work/statement.db" trace="$work/statement.trace"
  rm -f "$db" "$trace"
  "$bin/plema" demo --db "$db" --rows 1 >/dev/null
  "$bin/plema" export --db "$db" --year "$year" --month "$month" --voucher "$voucher" \
    --out "$work/statement.txt" --erase --quiet --set "Visualizar DLL PLEMA=1" \
    --trace-file "$trace" 2>/dev/null
  grep -a '^ FILTRADO MCN ' "$trace" | head -n 1 | sed -e 's/^ FILTRADO MCN //' -e 's/[[:space:]]*$//'
}
select=$(statement_of_export)
[[ $select == *" ORDER BY "* ]] || { echo "no SELECT in the trace of the export" >&2; exit 1; }

# median_of VALUES...: the median, the mean of the two middle values for an
# even count.
median_of() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {
    if (NR % 2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2] + v[NR/2+1]) / 2 }'
}

# measure CMD...: runs CMD once to warm up and then $runs times, output to
# /dev/null; sets SECONDS_MEDIAN and PEAK_KIB (largest resident set of a run).
measure() {
  local times=() peak=0 stats="$work/time.out" start end rss
  "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; return 1; }
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$stats" "$@" >/dev/null 2>"$work/last.err" \
      || { cat "$work/last.err" >&2; return 1; }
    end=$(date +%s%N)
    times+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }')")
    rss=$(tail -n 1 "$stats")
    ((rss > peak)) && peak=$rss
  done
  SECONDS_MEDIAN=$(median_of "${times[@]}")
  PEAK_KIB=$peak
}

# check_output FILE EXPECTED_LINES: the export wrote exactly the lines expected.
check_output() {
  local lines bytes
  lines=$(wc -l <"$1")
  bytes=$(stat -c %s "$1")
  if ((lines != $2 || bytes != $2 * line_bytes)); then
    echo "WRONG OUTPUT: $1 has $lines lines ($bytes bytes); expected $2 lines of $line_bytes bytes" >&2
    return 1
  fi
}

results=()
failed=0

# bench_database NAME DB ROWS EXPECTED_LINES FLOOR_CMD...: one row of the table.
bench_database() {
  local name=$1 db=$2 rows=$3 expected=$4
  shift 4
  local out="$work/out_${name}_$rows.txt"
  # --quiet: the export alone, without reading the file back for its summary.
  measure "$bin/plema" export --db "$db" --year "$year" --month "$month" --voucher "$voucher" \
    --out "$out" --erase --quiet --set "Visualizar DLL PLEMA=0"
  local export_s=$SECONDS_MEDIAN export_kib=$PEAK_KIB
  local verdict=ok
  check_output "$out" "$expected" || { verdict=WRONG; failed=1; }
  measure "$@"
  local floor_s=$SECONDS_MEDIAN
  results+=("$(awk -v n="$name" -v r="$rows" -v e="$export_s" -v f="$floor_s" -v k="$export_kib" \
    -v l="$expected" -v v="$verdict" 'BEGIN {
      printf "%-10s %9d %10.3f %10.3f %7.2f %12.0f %10.1f %10d %s", n, r, e, f, e / f, r / e, k / 1024, l, v }')")
  MEASURES+=("$name $rows $export_kib $(awk -v e="$export_s" -v f="$floor_s" 'BEGIN { print e / f }')")
}

MEASURES=()
for rows in "${sizes[@]}"; do
  db="$work/mcn_$rows.db"
  rm -f "$db"
  info=$("$bin/plema_bench_generate" --db "$db" --rows "$rows")
  expected=$(sed -n 's/^expected_lines=//p' <<<"$info")
  bench_database sqlite "$db" "$rows" "$expected" sqlite3 "$db" "$select"
done

if [ -z "${PLEMA_BENCH_PG:-}" ]; then
  pgdir=$(mktemp -d /tmp/plema-bench-pg.XXXXXX)
  trap 'bash scripts/pg-server.sh stop "$pgdir" >/dev/null 2>&1 || true; rm -rf "$pgdir"' EXIT
  PLEMA_BENCH_PG=$(bash scripts/pg-server.sh start "$pgdir")
fi
if [ "$PLEMA_BENCH_PG" != none ]; then
  for rows in "${sizes[@]}"; do
    info=$("$bin/plema_bench_generate" --db "$PLEMA_BENCH_PG" --rows "$rows" --replace)
    expected=$(sed -n 's/^expected_lines=//p' <<<"$info")
    psql "$PLEMA_BENCH_PG" -X -q -c "VACUUM ANALYZE MCN" >/dev/null
    bench_database postgresql "$PLEMA_BENCH_PG" "$rows" "$expected" \
      psql "$PLEMA_BENCH_PG" -X -q -A -t -c "$select"
  done
fi

echo
echo "plema export against the floor (the database's shell running the same SELECT);"
echo "median of $runs runs after a warm-up, tracing off"
printf '%-10s %9s %10s %10s %7s %12s %10s %10s %s\n' \
  database rows "export s" "floor s" ratio "rows/s" "peak MiB" lines check
printf '%s\n' "${results[@]}"

# The targets, per database: at the largest size at most 1.3 times the floor;
# peak memory at most 64 MiB and, at the largest size, within 10 % of the
# smallest.
echo
for database in sqlite postgresql; do
  printf '%s\n' "${MEASURES[@]}" | awk -v b="$database" '$1 == b {
      if (!small || $2 < small) { small = $2; s = $3 }
      if ($2 > large) { large = $2; l = $3; ratio = $4 }
      if ($3 > peak) peak = $3 }
    function verdict(ok) { return ok ? "met" : "MISSED" }
    END { if (!large) exit
      printf "%s: ratio %.2f at %d rows (target 1.30: %s); peak %.1f MiB (target 64: %s)",
        b, ratio, large, verdict(ratio <= 1.3), peak / 1024, verdict(peak <= 64 * 1024)
      if (large > small)
        printf "; %.1f MiB at %d rows, %.1f MiB at %d rows, %+.1f %% (target 10 %%: %s)",
          s / 1024, small, l / 1024, large, (l - s) * 100 / s, verdict(l <= s * 1.1)
      printf "\n" }'
done
exit $failed
