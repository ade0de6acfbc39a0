#!/usr/bin/env bash
# Installs what is missing, builds, and runs a sample export on a new SQLite
# database in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >/dev/null
bin=build/release/bin
demo=build/demo
mkdir -p "$demo"
rm -f "$demo/plema.db"
"$bin/plema" init --db "$demo/plema.db"
echo "Database: $demo/plema.db"
