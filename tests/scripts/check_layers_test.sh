#!/usr/bin/env bash
# The layer check refuses an include that points up, in any form the
# compiler takes and in any source or header, naming the file and the line;
# a library linked from a layer below it; and a source folder that has no
# rule. It passes a tree whose includes and links all point down.
#   tests/scripts/check_layers_test.sh SOURCE_DIR
set -euo pipefail
check="$1/scripts/check-layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

mkdir -p "$tree"/export "$tree"/platform "$tree"/hostapp/cli "$tree"/tests/export
printf '#include "export/trace.h"\n#include "platform/text.h"\n#include <vector>\n#include <sys/stat.h>\n' \
  >"$tree"/export/trace.cpp
printf '#include "platform/text.h"\n' >"$tree"/platform/text.cpp
printf '#include "hostapp/cli/commands.h"\n#include "export/trace.h"\n' >"$tree"/tests/export/a_test.cpp
printf 'add_library(plema_platform SHARED text.cpp)\n' >"$tree"/platform/CMakeLists.txt
printf 'add_library(plema_export STATIC trace.cpp)\ntarget_link_libraries(plema_export\n  PUBLIC plema_platform fmt::fmt)\n' \
  >"$tree"/export/CMakeLists.txt
printf 'add_library(plema_cli OBJECT commands.cpp)\ntarget_link_libraries(plema_cli PUBLIC plema_platform)\n' \
  >"$tree"/hostapp/cli/CMakeLists.txt
printf 'add_executable(a_test export/a_test.cpp)\ntarget_link_libraries(a_test PRIVATE plema_cli)\n' \
  >"$tree"/tests/CMakeLists.txt
out=$(bash "$check" "$tree") || fail "a tree whose includes and links point down is refused: $out"

# export/ including the commands of the program: quoted on its third line,
# in angle brackets, through a relative path, and from each kind of file.
printf '#include "export/trace.h"\n\n  #  include "hostapp/cli/commands.h"  // planted\n' >"$tree"/export/trace.cpp
printf '#include <hostapp/cli/commands.h>\n' >"$tree"/export/loop.cpp
printf '#pragma once\n#include "../hostapp/cli/commands.h"\n' >"$tree"/export/loop.h
for kind in hpp cc inc; do printf '#include "hostapp/cli/commands.h"\n' >"$tree"/export/planted.$kind; done
# platform/ including its own Qt backend (a subfolder is a layer above).
printf '#include "platform/qt/qt_backend.h"\n' >"$tree"/platform/text.cpp
# export/ linking the program's commands, on the second line of the call.
printf 'add_library(plema_export STATIC trace.cpp)\ntarget_link_libraries(plema_export PUBLIC plema_platform\n  PRIVATE plema_cli)\n' \
  >"$tree"/export/CMakeLists.txt
mkdir -p "$tree"/newfolder
printf '#include "platform/text.h"\n' >"$tree"/newfolder/x.cpp
if out=$(bash "$check" "$tree"); then fail "planted includes and links pass"; fi
expect() { grep -q "^$1" <<<"$out" || fail "no line for $1: $out"; }
expect 'export/trace.cpp:3: includes "hostapp/cli/commands.h"'
expect 'export/loop.cpp:1: includes "hostapp/cli/commands.h"'
expect 'export/loop.h:2: includes "hostapp/cli/commands.h"'
expect 'export/planted.hpp:1: includes "hostapp/cli/commands.h"'
expect 'export/planted.cc:1: includes "hostapp/cli/commands.h"'
expect 'export/planted.inc:1: includes "hostapp/cli/commands.h"'
expect 'platform/text.cpp:1: includes "platform/qt/qt_backend.h"'
expect 'export/CMakeLists.txt:2: plema_export links plema_cli, made in hostapp/cli/'
expect 'newfolder/: no layer rule'
[ "$(grep -c . <<<"$out")" -eq 9 ] || fail "other faults told than the nine planted: $out"
echo "the layer check names every include and every link that points up"
