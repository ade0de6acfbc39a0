#!/usr/bin/env bash
# Builds the release preset and makes the Debian packages in build/packages/:
#   plema      the command line, the export module, SQLite and PostgreSQL
#              clients (no Qt)
#   plema-gui  the window plug-in over Qt 6, depending on plema
# Their library dependencies are computed by dpkg-shlibdeps.
#   scripts/package.sh      prints the packages' file names
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build gui package
echo "Building the release preset..." >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target plema plema_module plema_gui >/dev/null
out=build/packages
rm -rf "$out"
mkdir -p "$out"
echo "Making the packages..." >&2
(cd build/release && cpack -G DEB -B "$PWD/../packages" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
