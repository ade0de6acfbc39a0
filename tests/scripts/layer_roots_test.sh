#!/usr/bin/env bash
# The compiler refuses an include that points up: with a layer's include
# root (its tree of links in the build folder) a file of that layer compiles
# with the headers of the layers below it and fails on one above it,
# whether it is named in quotes or in angle brackets. A header named whole
# in a rule brings the project headers it includes.
#   tests/scripts/layer_roots_test.sh CXX BUILD_DIR SOURCE_DIR
set -euo pipefail
cxx=$1
layers=$2/layers
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# compiles LAYER TEXT: whether a file of LAYER holding TEXT compiles.
compiles() {
  mkdir -p "$work/$1"
  printf '%b\n' "$2" >"$work/$1/planted.cpp"
  "$cxx" -std=c++20 -fsyntax-only -I"$layers/${1//\//_}" "$work/$1/planted.cpp" 2>"$work/err"
}

[ -d "$layers/export" ] || fail "no include tree for export/ in $layers"
while IFS='|' read -r layer text; do
  compiles "$layer" "$text" || fail "$layer/ may include this, but it does not compile: $text: $(head -3 "$work/err")"
done <<'DOWN'
export|#include "export/rtx.h"\n#include "host/vordal.h"\n#include "platform/text.h"
procedure|#include "procedure/module_interface.h"\n#include "export/rtx.h"
hostapp/sample|#include <procedure/module_interface.h>\n#include "hostapp/lib/host_setup.h"
hostapp/lib|#include "hostapp/db/connection.h"
DOWN
while IFS='|' read -r layer text; do
  header=$(sed -E 's/.*["<](.*)[">].*/\1/' <<<"$text")
  [ -f "$source/$header" ] || fail "$header is no header of the tree: the case shows nothing"
  if compiles "$layer" "$text"; then fail "$layer/ compiles an include that points up: $text"; fi
  grep -q "No such file or directory" "$work/err" || fail "$layer/: not refused for want of the file: $(head -3 "$work/err")"
done <<'UP'
export|#include "hostapp/cli/commands.h"
export|#include <hostapp/cli/commands.h>
export|#include "hostapp/lib/host_setup.h"
platform|#include "platform/qt/qt_backend.h"
hostapp/sample|#include "procedure/procedure.h"
hostapp/lib|#include "hostapp/db/pg/session.h"
hostapp/verify|#include "hostapp/journal/journal.h"
UP
echo "each layer's include root holds the layers below it and nothing above"
