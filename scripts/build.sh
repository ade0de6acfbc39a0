#!/usr/bin/env bash
# Installs what is missing and builds one preset (release by default):
#   scripts/build.sh [release|debug|tsan]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
