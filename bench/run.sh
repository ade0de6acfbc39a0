#!/usr/bin/env bash
# Benchmark, not a test: times `plema export` of a whole voucher, as a user
# runs it (its summary on, the file published, its readers as many as the
# cores), against the floor of reading the very same SELECT on one
# connection: on SQLite plema_bench_floor, which steps the statement and
# reads every value as its type, writing nothing; on PostgreSQL
# `COPY (statement) TO STDOUT` into /dev/null (with NULL first in its order,
# as the host sends it); on SQLite databases (in WAL mode) of 100,000 and
# 1,000,000 movements and on
# PostgreSQL, sets where thousands of documents do not balance and thousands
# of headers carry "########" (plema_bench_generate --problems), so that
# memory shows what the run keeps of every problem it tells of. PostgreSQL: the database PLEMA_BENCH_PG names, set aside for the benchmark
# (its movements of voucher 206 in 2026-11 are replaced), or else a private
# server started for the run and stopped after it (PLEMA_BENCH_PG=none
# leaves PostgreSQL out). Then `plema verify` of the largest SQLite export,
# the file in the page cache.
#
#   bench/run.sh                 BENCH_RUNS=5 and BENCH_SIZES="100000 1000000" by default
#
# Every measure is run BENCH_RUNS times after one warm-up run, an export and
# its floor taking turns, so that a machine busy with something else weighs
# on both alike; the table shows the medians, rows (or megabytes) per
# second, the ratio to the floor, the worst run's ratio and the peak
# resident memory. Each export's file is checked for the line count the
# generator expects, so a fast wrong run is not a result.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

runs=${BENCH_RUNS:-5}
read -r -a sizes <<<"${BENCH_SIZES:-100000 1000000}"
year=2026 month=11 voucher=206

cmake --preset release >/dev/null
cmake --build --preset release -j "${BENCH_BUILD_JOBS:-6}" --target plema plema_module plema_bench_generate plema_bench_floor >/dev/null
bin=build/release/bin
work=build/bench
mkdir -p "$work"

# The statement the export builds for the period and voucher, as the module
# itself writes it: the " FILTRADO MCN " line of a traced export of the
# smallest sample of that period.
statement_of_export() {
  local db="$work/statement.db" trace="$work/statement.trace"
  rm -f "$db" "$trace"
  "$bin/plema" demo --db "$db" --rows 10 >/dev/null
  "$bin/plema" export --db "$db" --year "$year" --month "$month" --voucher "$voucher" \
    --out "$work/statement.txt" --erase --quiet --set "Visualizar DLL PLEMA=1" \
    --trace-file "$trace" 2>/dev/null
  grep -a '^ FILTRADO MCN ' "$trace" | head -n 1 | sed -e 's/^ FILTRADO MCN //' -e 's/[[:space:]]*$//'
}
select=$(statement_of_export)
[[ $select == *" ORDER BY "* ]] || { echo "no SELECT in the trace of the export" >&2; exit 1; }
# On PostgreSQL the host sends the statement with NULL first in its order
# (as SQLite sorts), which is what the server runs: psql runs it so too.
order=${select##* ORDER BY }
select_pg="${select% ORDER BY *} ORDER BY ${order//,/ NULLS FIRST,} NULLS FIRST"

# run_once CMD...: one run of CMD, output to /dev/null; appends its seconds
# to TIMES and raises PEAK_KIB to its resident set. Exit status 1 counts as
# a run (verify of a file with errors).
run_once() {
  local stats="$work/time.out" start end rss status=0
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$stats" "$@" >/dev/null 2>"$work/last.err" || status=$?
  end=$(date +%s%N)
  ((status <= 1)) || { cat "$work/last.err" >&2; return 1; }
  TIMES+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }')")
  rss=$(tail -n 1 "$stats")
  ((rss > PEAK_KIB)) && PEAK_KIB=$rss
  return 0
}

# measure CMD... [-- FLOOR_CMD...]: runs CMD (and FLOOR_CMD, in turns with
# it) once to warm up and then $runs times; sets SECONDS_MEDIAN,
# SECONDS_WORST and PEAK_KIB (largest resident set of a run) of CMD, and
# FLOOR_MEDIAN of FLOOR_CMD.
measure() {
  local cmd=() floor=() times=() floor_times=() peak=0 i
  while (($#)) && [ "$1" != -- ]; do cmd+=("$1"); shift; done
  (($#)) && shift
  floor=("$@")
  for ((i = 0; i <= runs; i++)); do
    TIMES=() PEAK_KIB=0
    run_once "${cmd[@]}" || return 1
    if ((i > 0)); then
      times+=("${TIMES[0]}")
      ((PEAK_KIB > peak)) && peak=$PEAK_KIB
    fi
    if ((${#floor[@]})); then
      TIMES=()
      run_once "${floor[@]}" || return 1
      ((i > 0)) && floor_times+=("${TIMES[0]}")
    fi
  done
  SECONDS_MEDIAN=$(median_of "${times[@]}")
  SECONDS_WORST=$(printf '%s\n' "${times[@]}" | sort -g | tail -n 1)
  PEAK_KIB=$peak
  FLOOR_MEDIAN=0
  if ((${#floor_times[@]})); then FLOOR_MEDIAN=$(median_of "${floor_times[@]}"); fi
}

results=()
failed=0

# bench_database NAME DB ROWS EXPECTED_LINES FLOOR_CMD...: one row of the table.
bench_database() {
  local name=$1 db=$2 rows=$3 expected=$4
  shift 4
  local out="$work/out_${name}_$rows.txt"
  # The summary on (the default): it is counted while the lines are written.
  measure "$bin/plema" export --db "$db" --year "$year" --month "$month" --voucher "$voucher" \
    --out "$out" --erase --set "Visualizar DLL PLEMA=0" -- "$@"
  local export_s=$SECONDS_MEDIAN worst_s=$SECONDS_WORST export_kib=$PEAK_KIB floor_s=$FLOOR_MEDIAN
  local verdict=ok
  check_output "$out" "$expected" || { verdict=WRONG; failed=1; }
  results+=("$(awk -v w="export" -v n="$name" -v r="$rows" -v e="$export_s" -v f="$floor_s" -v x="$worst_s" \
    -v k="$export_kib" -v v="$verdict" 'BEGIN {
      printf "%-7s %-10s %9d %9.3f %9.3f %6.2f %6.2f %13.0f rows/s %9.1f  %s", w, n, r, e, f, e / f, x / f, r / e, k / 1024, v }')")
  MEASURES+=("$name $rows $export_kib $(awk -v e="$export_s" -v f="$floor_s" -v x="$worst_s" 'BEGIN { print e / f, x / f }')")
}

MEASURES=()
for rows in "${sizes[@]}"; do
  db="$work/mcn_$rows.db"
  rm -f "$db"
  info=$("$bin/plema_bench_generate" --db "$db" --rows "$rows" --problems)
  expected=$(sed -n 's/^expected_lines=//p' <<<"$info")
  sqlite3 "$db" "PRAGMA journal_mode=WAL" >/dev/null   # where readers share a run's state
  sync   # the new database reaches the disk now, not during the runs (a run's fsync waits on it)
  bench_database sqlite "$db" "$rows" "$expected" "$bin/plema_bench_floor" "$db" "$select"
done

if [ -z "${PLEMA_BENCH_PG:-}" ]; then
  pgdir=$(mktemp -d /tmp/plema-bench-pg.XXXXXX)
  trap 'bash scripts/pg-server.sh stop "$pgdir" >/dev/null 2>&1 || true; rm -rf "$pgdir"' EXIT
  PLEMA_BENCH_PG=$(bash scripts/pg-server.sh start "$pgdir")
fi
if [ "$PLEMA_BENCH_PG" != none ]; then
  for rows in "${sizes[@]}"; do
    info=$("$bin/plema_bench_generate" --db "$PLEMA_BENCH_PG" --rows "$rows" --replace --problems)
    expected=$(sed -n 's/^expected_lines=//p' <<<"$info")
    psql "$PLEMA_BENCH_PG" -X -q -c "VACUUM ANALYZE MCN" >/dev/null
    sync
    bench_database postgresql "$PLEMA_BENCH_PG" "$rows" "$expected" \
      psql "$PLEMA_BENCH_PG" -X -q -c "COPY ($select_pg) TO STDOUT"
  done
fi

# plema verify of the largest SQLite export, read from the page cache.
largest=${sizes[-1]}
verify_file="$work/out_sqlite_$largest.txt"
cat "$verify_file" >/dev/null
measure "$bin/plema" verify "$verify_file"
verify_mb=$(awk -v b="$(stat -c %s "$verify_file")" 'BEGIN { print b / 1e6 }')
results+=("$(awk -v r="$largest" -v s="$SECONDS_MEDIAN" -v m="$verify_mb" -v k="$PEAK_KIB" 'BEGIN {
  printf "%-7s %-10s %9d %9.3f %9s %6s %6s %13.0f MB/s   %9.1f  ok", "verify", "sqlite", r, s, "-", "-", "-", m / s, k / 1024 }')")
VERIFY_MEASURE="$(awk -v s="$SECONDS_MEDIAN" -v m="$verify_mb" 'BEGIN { print m / s }') $PEAK_KIB"

echo
echo "plema export (summary on, file published, readers as many as the cores, $(nproc) here) against"
echo "the floor of one connection (plema_bench_floor stepping the SELECT on SQLite, COPY of it on"
echo "PostgreSQL), and plema verify of the largest SQLite export; median of $runs runs after a"
echo "warm-up, tracing off; 'worst' is the slowest run over the floor's median"
printf '%-7s %-10s %9s %9s %9s %6s %6s %20s %9s  %s\n' \
  what database rows seconds "floor s" ratio worst speed "peak MiB" check
printf '%s\n' "${results[@]}"

# The goals: at the largest size an export at most 0.5 times the floor of
# one connection on either database, on 8 cores (the medians); peak memory at most 12 MiB and, at
# the largest size, within 10 % of the smallest; verify at least 400 MB/s in
# at most 12 MiB.
echo
for database in sqlite postgresql; do
  printf '%s\n' "${MEASURES[@]}" | awk -v b="$database" '$1 == b {
      if (!small || $2 < small) { small = $2; s = $3 }
      if ($2 > large) { large = $2; l = $3; ratio = $4; worst = $5 }
      if ($3 > peak) peak = $3 }
    function verdict(ok) { return ok ? "met" : "MISSED" }
    END { if (!large) exit
      goal = 0.5
      printf "%s: ratio %.2f at %d rows (goal %.2f: %s; worst run %.2f)", b, ratio, large, goal,
        verdict(ratio <= goal), worst
      printf "; peak %.1f MiB (goal 12: %s)", peak / 1024, verdict(peak <= 12 * 1024)
      if (large > small)
        printf "; %.1f MiB at %d rows, %.1f MiB at %d rows, %+.1f %% (goal 10 %%: %s)",
          s / 1024, small, l / 1024, large, (l - s) * 100 / s, verdict(l <= s * 1.1)
      printf "\n" }'
done
awk -v m="${VERIFY_MEASURE% *}" -v k="${VERIFY_MEASURE#* }" 'BEGIN {
  printf "verify: %.0f MB/s (goal 400: %s), peak %.1f MiB (goal 12: %s)\n",
    m, (m >= 400 ? "met" : "MISSED"), k / 1024, (k <= 12 * 1024 ? "met" : "MISSED") }'
exit $failed
