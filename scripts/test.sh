#!/usr/bin/env bash
# Installs what is missing, builds, starts a private PostgreSQL server, runs
# every test under AddressSanitizer and UndefinedBehaviorSanitizer, and stops
# the server again (also when a test fails). Then runs the concurrency suite
# under ThreadSanitizer and every fuzz program for a short while.
#   scripts/test.sh [ctest options for the first run, e.g. -L unit]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

preset=ci   # AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors
bash scripts/build.sh "$preset"

if [ -x scripts/pg-server.sh ]; then
  pgdir=$(mktemp -d /tmp/plema-pg.XXXXXX)
  trap 'bash scripts/pg-server.sh stop "$pgdir" || true; rm -rf "$pgdir"' EXIT
  PLEMA_TEST_PG=$(bash scripts/pg-server.sh start "$pgdir")
  export PLEMA_TEST_PG
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest_log=$(mktemp /tmp/plema-ctest.XXXXXX)
ctest --preset "$preset" -j "$(nproc)" "$@" 2>&1 | tee "$ctest_log"

# Several threads inside the procedure at once, under ThreadSanitizer, on
# SQLite and on the PostgreSQL server: only the concurrency suites and what
# they load are built for it.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)" \
  --target reliability_sqlite_tests reliability_postgres_tests plema_module
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for suite in sqlite postgres; do
  build/tsan/bin/reliability_${suite}_tests --gtest_filter='*/Concurrency.*'
done

# Every fuzz program for 30 seconds from its committed seed corpus.
bash scripts/fuzz.sh 30

# The count of the suite's tests last, where a reader of the run looks for it.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -n 1)
rm -f "$ctest_log"
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$summary")
echo "tests: $((total - failed)) passed, $failed failed"
