#!/usr/bin/env bash
# The layer check refuses an include that points up, naming the file and
# the line, and a source folder that has no rule; it passes a tree whose
# includes all point down.
#   tests/scripts/check_layers_test.sh SOURCE_DIR
set -euo pipefail
check="$1/scripts/check-layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

mkdir -p "$tree"/export "$tree"/platform "$tree"/hostapp/cli "$tree"/tests/export
printf '#include "export/trace.h"\n#include "platform/text.h"\n' >"$tree"/export/trace.cpp
printf '#include "platform/text.h"\n' >"$tree"/platform/text.cpp
printf '#include "hostapp/cli/commands.h"\n#include "export/trace.h"\n' >"$tree"/tests/export/a_test.cpp
bash "$check" "$tree" >/dev/null || fail "a tree whose includes point down is refused"

# export/ including the commands of the program, on its third line.
printf '#include "export/trace.h"\n\n  #  include "hostapp/cli/commands.h"  // planted\n' >"$tree"/export/trace.cpp
# platform/ including its own Qt backend (a subfolder is a layer above).
printf '#include "platform/qt/qt_backend.h"\n' >"$tree"/platform/text.cpp
mkdir -p "$tree"/newfolder
printf '#include "platform/text.h"\n' >"$tree"/newfolder/x.cpp
if out=$(bash "$check" "$tree"); then fail "planted includes pass"; fi
grep -q '^export/trace.cpp:3: includes "hostapp/cli/commands.h"' <<<"$out" || fail "no line for export/trace.cpp:3: $out"
grep -q '^platform/text.cpp:1: includes "platform/qt/qt_backend.h"' <<<"$out" || fail "no line for platform/text.cpp: $out"
grep -q '^newfolder/: no layer rule' <<<"$out" || fail "a folder without a rule passes: $out"
[ "$(grep -c . <<<"$out")" -eq 3 ] || fail "more than the three faults told: $out"
echo "the layer check names every include that points up"
