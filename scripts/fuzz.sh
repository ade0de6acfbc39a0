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

# The programs run side by side, each on a core of its own where there is
# one, so the whole takes the time of one; their results come in order.
failed=0
pids=()
for name in "${names[@]}"; do
  corpus="$work/$name"
  findings="build/fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  cp fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  "$bin/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" >"$work/$name.log" 2>&1 &
  pids+=("$!")
done
for i in "${!names[@]}"; do
  name=${names[$i]}
  log="$work/$name.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    printf '%-12s %12s executions in %ss: no finding\n' "$name" "${runs:-?}" "$seconds"
  else
    failed=1
    printf '%-12s FAILED; the input is in %s/\n' "$name" "build/fuzz/findings/$name"
    grep -E 'ERROR|property broken|SUMMARY|runtime error' "$log" | head -5 || tail -20 "$log"
  fi
done
exit $failed
