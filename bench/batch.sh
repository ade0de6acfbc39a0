#!/usr/bin/env bash
# Benchmark, not a test: eight vouchers of one period exported three ways:
# the eight single `plema export` runs one after another, the same eight
# processes all at once, and one `plema batch --jobs 8`; on an SQLite file
# in its rollback journal mode and in WAL mode, and on PostgreSQL (the
# database PLEMA_BENCH_PG names, set aside for the benchmark: its movements
# of the vouchers in 2026-11 are replaced; or else a private server started
# for the run; PLEMA_BENCH_PG=none leaves PostgreSQL out).
#
#   bench/batch.sh      BENCH_RUNS=3, BENCH_ROWS=250000 (per voucher), BENCH_VOUCHERS=8
#                       BENCH_PLEMA=path: another build's plema to time (the data
#                       is made by this build's generator all the same)
#
# The three ways take turns, run after run, so that a machine busy with
# something else weighs on each alike: one warm-up round, then BENCH_RUNS
# rounds. The table shows the median wall and CPU (user + system) seconds
# and the speed-up over one after another. Every file is checked for the
# line count the generator expects, so a fast wrong run is not a result.
# The goals, in WAL mode: the batch at most 1.05 times the processes at
# once, and at least 6 times as fast as the singles one after another.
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
plema=${BENCH_PLEMA:-$bin/plema}
work=build/bench-batch
rm -rf "$work"
mkdir -p "$work/out"

vouchers=()
for ((v = 0; v < count; v++)); do vouchers+=("$((301 + v))"); done

# timed CMD...: runs CMD once; prints its wall and CPU seconds. A warning
# (a journal row that could not be written, say) fails it, but the one that
# the voucher was exported before: every run but the first repeats it.
timed() {
  local TIMEFORMAT='%R %U %S' status=0
  { time "$@" >/dev/null 2>"$work/last.err"; } 2>"$work/time.out" || status=$?
  if ((status != 0)) || grep warning "$work/last.err" | grep -qv 'was exported before'; then
    cat "$work/last.err" >&2
    return 1
  fi
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.out"
}

# The eight exports one after another, each a process of its own.
singles() {
  local db=$1 v
  for v in "${vouchers[@]}"; do
    "$plema" export --db "$db" --year $year --month $month --voucher "$v" \
      --out "$work/out/single-$v.txt" --erase --quiet --set "Visualizar DLL PLEMA=0"
  done
}

# The same exports as processes of their own, all at once.
at_once() {
  local db=$1 v pids=() status=0
  for v in "${vouchers[@]}"; do
    "$plema" export --db "$db" --year $year --month $month --voucher "$v" \
      --out "$work/out/once-$v.txt" --erase --quiet --set "Visualizar DLL PLEMA=0" &
    pids+=($!)
  done
  for v in "${pids[@]}"; do wait "$v" || status=1; done
  return $status
}

# The same exports as one batch.
batch() {
  local db=$1 args=() v
  for v in "${vouchers[@]}"; do args+=(--voucher "$v"); done
  "$plema" batch --db "$db" --year $year --month $month "${args[@]}" --out-dir "$work/out" \
    --name "batch-{voucher}.txt" --jobs "$count" --erase --quiet --set "Visualizar DLL PLEMA=0"
}

results=()
GOALS=()   # the batch against the processes and the singles, for each database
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

# bench NAME DB: the three ways in turns; one row of the table each.
bench() {
  local name=$1 db=$2 i r way verdict=ok
  local -A wall cpu
  for ((r = 0; r <= runs; r++)); do
    for way in singles at_once batch; do
      read -r w c < <(timed "$way" "$db") || { verdict=WRONG; failed=1; continue; }
      ((r == 0)) && continue   # the warm-up
      wall[$way]+="$w "
      cpu[$way]+="$c "
    done
  done
  for i in "${!vouchers[@]}"; do
    check_output "$work/out/single-${vouchers[$i]}.txt" "${EXPECTED[$i]}" || { verdict=WRONG; failed=1; }
    for way in once batch; do
      cmp -s "$work/out/single-${vouchers[$i]}.txt" "$work/out/$way-${vouchers[$i]}.txt" \
        || { echo "$way file of ${vouchers[$i]} differs from the single export's" >&2; verdict=WRONG; failed=1; }
    done
  done
  local serial
  serial=$(median_of ${wall[singles]})
  GOALS+=("$(awk -v n="$name" -v s="$serial" -v a="$(median_of ${wall[at_once]})" -v b="$(median_of ${wall[batch]})" \
    'function verdict(ok) { return ok ? "met" : "MISSED" }
    BEGIN { printf "%s: batch %.2fx the processes at once (goal 1.05: %s), %.2fx faster than one after another (goal 6: %s)",
      n, b / a, verdict(b / a <= 1.05), s / b, verdict(s / b >= 6) }')")
  for way in singles at_once batch; do
    results+=("$(awk -v n="$name" -v w="$way" -v s="$(median_of ${wall[$way]})" -v c="$(median_of ${cpu[$way]})" \
      -v one="$serial" -v v="$verdict" 'BEGIN {
        printf "%-16s %-13s %9.3f %9.3f %8.2fx  %s", n, w, s, c, one / s, v }')")
  done
}

db="$work/mcn.db"
load "$db"
sqlite3 "$db" 'PRAGMA journal_mode=DELETE' >/dev/null
bench "sqlite rollback" "$db"
sqlite3 "$db" 'PRAGMA journal_mode=WAL' >/dev/null
bench "sqlite WAL" "$db"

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
echo "$count vouchers of $rows movements: $count single exports one after another (singles), the"
echo "$count processes at once (at_once) and plema batch --jobs $count (batch); medians of $runs rounds"
echo "after a warm-up round, tracing off; CPU is user + system; $(nproc) cores"
printf '%-16s %-13s %9s %9s %9s  %s\n' database way "wall s" "CPU s" speed-up check
printf '%s\n' "${results[@]}"
# The goals stand for the SQLite file in WAL mode; the others are shown alike.
echo
printf '%s\n' "${GOALS[@]}"
exit $failed
