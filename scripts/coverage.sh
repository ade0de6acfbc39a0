#!/usr/bin/env bash
# Line and branch coverage of the whole test suite, PostgreSQL included:
# builds the preset "coverage" (gcov, no sanitizers), starts a private
# PostgreSQL server, runs every test once, and prints
#  - the line and branch coverage of every source folder;
#  - the lines of export/ and procedure/ with a branch no test takes.
# Every line of every file: build/coverage/report/index.html. Branches that
# only throw, or that the compiler made unreachable, are not counted.
#   scripts/coverage.sh [ctest options, e.g. -L unit]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh coverage

out=build/coverage/report
rm -rf "$out"
mkdir -p "$out"
find build/coverage -name '*.gcda' -delete   # counts of this run only

pgdir=""
if [ -x scripts/pg-server.sh ]; then
  pgdir=$(mktemp -d /tmp/plema-pg.XXXXXX)
  trap 'bash scripts/pg-server.sh stop "$pgdir" || true; rm -rf "$pgdir"' EXIT
  PLEMA_TEST_PG=$(bash scripts/pg-server.sh start "$pgdir")
  export PLEMA_TEST_PG
fi
export QT_QPA_PLATFORM=offscreen
status=0
ctest --preset coverage -j "$(nproc)" "$@" >"$out/ctest.log" 2>&1 || status=$?
grep -E 'tests passed|tests failed|did not run|\(Skipped\)|\(Failed\)' "$out/ctest.log" || tail -n 20 "$out/ctest.log"

# The module, its platform layer and the stand-in host; not the tests, the
# fuzz and benchmark programs, or code generated in the build folder.
gcovr --root . --object-directory build/coverage --exclude-directories 'build/coverage/CMakeFiles' \
  --filter '(export|procedure|platform|host|hostapp)/' \
  --exclude-throw-branches --exclude-unreachable-branches \
  --json "$out/coverage.json" --html-details "$out/index.html" >/dev/null

gcovr --add-tracefile "$out/coverage.json" --json-summary "$out/summary.json" >/dev/null
python3 - "$out/summary.json" <<'EOF'
import collections, json, os, sys

folders = collections.defaultdict(lambda: [0, 0, 0, 0])
for f in json.load(open(sys.argv[1]))["files"]:
    c = folders[os.path.dirname(f["filename"])]
    c[0] += f["line_covered"]; c[1] += f["line_total"]
    c[2] += f["branch_covered"]; c[3] += f["branch_total"]

def share(covered, total):
    return f"{covered:>6}/{total:<6} {100 * covered / total:5.1f}%" if total else f"{'-':>20}"

print(f"{'folder':<22} {'lines':>20}   {'branches':>20}")
total = [0, 0, 0, 0]
for name in sorted(folders):
    c = folders[name]
    total = [a + b for a, b in zip(total, c)]
    print(f"{name:<22} {share(c[0], c[1])}   {share(c[2], c[3])}")
print(f"{'all':<22} {share(total[0], total[1])}   {share(total[2], total[3])}")
EOF

echo
echo "Lines of export/ and procedure/ with a branch no test takes:"
gcovr --add-tracefile "$out/coverage.json" --filter '(export|procedure)/' --branches \
  --txt "$out/branches.txt" >/dev/null
grep -E '^(export|procedure)/' "$out/branches.txt" || true
echo "Report: $out/index.html"
exit "$status"
