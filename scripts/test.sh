#!/usr/bin/env bash
# Installs what is missing, builds, starts a private PostgreSQL server, runs
# every test, and stops the server again (also when a test fails).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

preset=debug   # AddressSanitizer and UndefinedBehaviorSanitizer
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
ctest --preset "$preset" -j "$(nproc)" "$@"
