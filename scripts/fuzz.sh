#!/usr/bin/env bash
# Builds the fuzz programs (preset "fuzz": clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each one for a bounded time from
# its seed corpus in fuzz/corpus/<name>/, printing the executions it made.
#   scripts/fuzz.sh [seconds per program, default 30] [program names...]
# The committed corpus is copied first, so runs never grow it. A failing input
# is kept in build/fuzz/findings/<name>/ and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target plema_fuzzers >/dev/null

bin=build/fuzz/bin
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$bin"/fuzz_*; do names+=("${f##*/fuzz_}"); done
fi

work=$(mktemp -d /tmp/plema-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# A program's timed run does without two costs that took three quarters of
# the export program's time: libFuzzer's leak check after an input (it runs
# the input again under LeakSanitizer whenever its allocations and frees do
# not pair, which the statements and answers kept from one input to the next
# make the rule) and the allocation stack AddressSanitizer records with every
# allocation (its reports lack them). Then every input of the corpus the run
# built (each one that reached new code) runs once more with that leak check
# after it and the full stacks. A finding of the timed run is run once more
# with the full stacks for its report.
lean_asan="$ASAN_OPTIONS:malloc_context_size=0"
fuzz_one() {
  local name=$1 corpus="$work/$1" findings="build/fuzz/findings/$1"
  ASAN_OPTIONS=$lean_asan "$bin/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -detect_leaks=0 \
    -artifact_prefix="$findings/" "$corpus" >"$work/$name.log" 2>&1 || {
    local input
    input=$(sed -n 's/.*Test unit written to //p' "$work/$name.log" | tail -1)
    [ -z "$input" ] || "$bin/fuzz_$name" "$input" >"$work/$name.again.log" 2>&1
    return 1
  }
  "$bin/fuzz_$name" -runs=0 -detect_leaks=1 -artifact_prefix="$findings/" "$corpus" >"$work/$name.again.log" 2>&1
}

# The programs run side by side, each on a core of its own where there is
# one, so the whole takes the time of one; their results come in order.
failed=0
pids=()
for name in "${names[@]}"; do
  mkdir -p "$work/$name" "build/fuzz/findings/$name"
  cp fuzz/corpus/"$name"/* "$work/$name"/ 2>/dev/null || true
  touch "$work/$name.again.log"
  fuzz_one "$name" &
  pids+=("$!")
done
for i in "${!names[@]}"; do
  name=${names[$i]}
  log="$work/$name.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    inputs=$(find "$work/$name" -type f | wc -l)
    printf '%-12s %12s executions in %ss, %s inputs checked for leaks: no finding\n' \
      "$name" "${runs:-?}" "$seconds" "$inputs"
  else
    failed=1
    printf '%-12s FAILED; the input is in %s/\n' "$name" "build/fuzz/findings/$name"
    grep -h -E 'ERROR|property broken|SUMMARY|runtime error' "$log" "$work/$name.again.log" | head -8 ||
      tail -20 "$log" "$work/$name.again.log"
  fi
done
exit $failed
