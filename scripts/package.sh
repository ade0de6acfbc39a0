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
# cpack gives a package with libraries under /usr/lib maintainer scripts that
# call ldconfig. plema's libraries are private (lib/plema/, found through the
# program's run path), so the cache has nothing to learn: the scripts go, and
# with no postrm a removed package leaves nothing behind for a purge.
for deb in "$out"/*.deb; do
  tree=$(mktemp -d)
  dpkg-deb -R "$deb" "$tree"
  rm -f "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm"
  dpkg-deb --root-owner-group --build "$tree" "$deb" >/dev/null
  rm -rf "$tree"
done
ls "$out"/*.deb
