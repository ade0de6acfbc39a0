#!/usr/bin/env bash
# Installs what is missing, builds, starts a private PostgreSQL server, runs
# every test under AddressSanitizer and UndefinedBehaviorSanitizer, and stops
# the server again (also when a test fails). Then makes the Debian packages
# and tests them installed, runs the concurrency suite under ThreadSanitizer
# and every fuzz program for a short while.
#   scripts/test.sh [ctest options for the first run, e.g. -L unit]
# Every stage runs, also after a failure in one before it; each prints its
# passed, failed and skipped tests, and the last line counts them all:
#   tests: N passed, N failed, N skipped
# The script fails when any test failed, and when the PostgreSQL server was
# started but a PostgreSQL test skipped all the same.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tests of plema's language run it under Spanish locales of Colombia and
# Spain: made here when this machine has not got them (as root).
for loc in es_CO es_ES; do
  if ! locale -a | grep -qx "$loc.utf8"; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done

preset=ci   # AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors
bash scripts/build.sh "$preset"

work=$(mktemp -d /tmp/plema-test.XXXXXX)
pgdir=""
cleanup() {
  if [ -n "$pgdir" ]; then bash scripts/pg-server.sh stop "$pgdir" || true; rm -rf "$pgdir"; fi
  rm -rf "$work"
}
trap cleanup EXIT
pg_started=0
if [ -x scripts/pg-server.sh ]; then
  pgdir=$(mktemp -d /tmp/plema-pg.XXXXXX)
  PLEMA_TEST_PG=$(bash scripts/pg-server.sh start "$pgdir")
  export PLEMA_TEST_PG
  pg_started=1
fi

all_passed=0 all_failed=0 all_skipped=0
problems=()
# stage NAME PASSED FAILED SKIPPED: one line for the stage, added to the sums.
stage() {
  printf '%s: %d passed, %d failed, %d skipped\n' "$1" "$2" "$3" "$4"
  all_passed=$((all_passed + $2)) all_failed=$((all_failed + $3)) all_skipped=$((all_skipped + $4))
  if [ "$3" -gt 0 ]; then problems+=("$1: $3 failed"); fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest_log="$work/ctest.log"
ctest_status=0
ctest --preset "$preset" -j "$(nproc)" "$@" 2>&1 | tee "$ctest_log" || ctest_status=$?

# ctest's result line of a test: "  3/247 Test   #3: NAME ....   Passed    0.02 sec".
results=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$ctest_log" || true)
count() { if [ -z "$results" ]; then echo 0; else grep -cE "$1" <<<"$results" || true; fi; }
ran=$(count .)
passed=$(count ' Passed +[0-9.]+ sec')
skipped=$(count '\*\*\*Skipped')
failed=$((ran - passed - skipped))
if [ "$ctest_status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi   # ctest failed without a test's line
stage "suite ($preset)" "$passed" "$failed" "$skipped"

if [ "$pg_started" -eq 1 ] && [ "$skipped" -gt 0 ]; then
  # With a server there is no reason left for a PostgreSQL test to skip.
  pg_tests=$(ctest --preset "$preset" -N -L postgres | sed -nE 's/^ *Test +#[0-9]+: (.*)$/\1/p')
  skipped_names=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*\*\*\*Skipped.*/\1/p' <<<"$results")
  pg_skipped=$(grep -Fxf <(printf '%s\n' "$pg_tests") <<<"$skipped_names" || true)
  if [ -n "$pg_skipped" ]; then
    echo "PostgreSQL tests skipped although the server runs:" >&2
    sed 's/^/  /' <<<"$pg_skipped" >&2
    problems+=("PostgreSQL tests skipped with the server running: $(wc -l <<<"$pg_skipped")")
  fi
fi

# gtest's closing lines of one program: "[  PASSED  ] 3 tests.", "[  SKIPPED ] 1 test, ...".
gtest_count() { sed -nE "s/^\[  $1 *\] ([0-9]+) tests?.*/\1/p" "$2" | tail -n 1; }

# The Debian packages, unpacked into a throw-away root and run from there:
# one test.
package_status=0
{ bash scripts/package.sh >/dev/null && bash tests/package/package_test.sh build/release/bin build/packages; } ||
  package_status=$?
if [ "$package_status" -eq 0 ]; then stage "packages" 1 0 0; else stage "packages" 0 1 0; fi

# Several threads inside the procedure at once, under ThreadSanitizer, on
# SQLite and on the PostgreSQL server: only the concurrency suites and what
# they load are built for it.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)" \
  --target reliability_sqlite_tests reliability_postgres_tests plema_module
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for suite in sqlite postgres; do
  log="$work/tsan-$suite.log"
  status=0
  build/tsan/bin/reliability_${suite}_tests --gtest_filter='*/Concurrency.*' 2>&1 | tee "$log" || status=$?
  passed=$(gtest_count PASSED "$log") failed=$(gtest_count FAILED "$log") skipped=$(gtest_count SKIPPED "$log")
  passed=${passed:-0} failed=${failed:-0} skipped=${skipped:-0}
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi   # ended before its summary
  stage "concurrency under ThreadSanitizer ($suite)" "$passed" "$failed" "$skipped"
  if [ "$suite" = postgres ] && [ "$pg_started" -eq 1 ] && [ "$skipped" -gt 0 ]; then
    problems+=("PostgreSQL concurrency tests skipped with the server running: $skipped")
  fi
done

# Every fuzz program for 30 seconds from its committed seed corpus.
fuzz_log="$work/fuzz.log"
fuzz_status=0
bash scripts/fuzz.sh 30 2>&1 | tee "$fuzz_log" || fuzz_status=$?
passed=$(grep -c ': no finding$' "$fuzz_log" || true)
failed=$(grep -c ' FAILED; ' "$fuzz_log" || true)
if [ "$fuzz_status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi   # the build or the script failed
stage "fuzz" "$passed" "$failed" 0

for p in ${problems[@]+"${problems[@]}"}; do echo "FAILED: $p" >&2; done
# The count of the suite's tests last, where a reader of the run looks for it.
echo "tests: $all_passed passed, $all_failed failed, $all_skipped skipped"
[ ${#problems[@]} -eq 0 ]
