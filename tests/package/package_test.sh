#!/usr/bin/env bash
# The Debian packages as a user gets them, unpacked into a throw-away root:
# the headless package holds no Qt and its plema names no Qt; the installed
# plema makes the demo database and exports it, and the file is the one the
# build's plema writes; with plema-gui added, the window plug-in loads. The
# packages' dependencies are computed and can be met on this machine; their
# manual pages are compressed, the changelog is of their version, the Spanish
# catalog is installed and found, and lintian
# finds no error in them.
#   tests/package/package_test.sh BUILD_BIN_DIR PACKAGE_DIR
set -euo pipefail
bin=$(realpath "$1")
packages=$(realpath "$2")
root=$(mktemp -d /tmp/plema-package-root.XXXXXX)
work=$(mktemp -d /tmp/plema-package-work.XXXXXX)
trap 'rm -rf "$root" "$work"' EXIT
unset PLEMA_MODULE PLEMA_DB LD_LIBRARY_PATH
failures=0
fail() { echo "package test: FAILED: $*" >&2; failures=$((failures + 1)); }
check() { echo "package test: $*" >&2; }

cli=$(ls "$packages"/plema_*.deb)
gui=$(ls "$packages"/plema-gui_*.deb)

check "dependencies of $(basename "$cli")"
depends=$(dpkg-deb -f "$cli" Depends)
for lib in libc6 libsqlite3-0 libpq5 libfmt; do
  grep -q "$lib" <<<"$depends" || fail "plema does not depend on $lib: $depends"
done
grep -qi qt <<<"$depends" && fail "plema depends on Qt: $depends"
dpkg-deb -f "$cli" Recommends | grep -q bash-completion || fail "plema does not recommend bash-completion"
for deb in "$cli" "$gui"; do
  dpkg-deb -f "$deb" Description | grep -q ';' && fail "$(basename "$deb"): a stray \";\" in the description"
done
check "dependencies of $(basename "$gui")"
gui_depends=$(dpkg-deb -f "$gui" Depends)
version=$(dpkg-deb -f "$cli" Version)
grep -q "plema (= $version)" <<<"$gui_depends" || fail "plema-gui does not depend on plema (= $version): $gui_depends"
grep -q "libqt6widgets6" <<<"$gui_depends" || fail "plema-gui does not depend on Qt Widgets: $gui_depends"
if [ "$(id -u)" -eq 0 ]; then
  apt-get install --simulate -qq "$cli" "$gui" >/dev/null || fail "the packages' dependencies cannot be met here"
fi

# No maintainer script: the private libraries need no ldconfig, and a
# package without a postrm leaves no "rc" state behind when it is removed.
for deb in "$cli" "$gui"; do
  scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'postinst|postrm|preinst|prerm' || true)
  [ -z "$scripts" ] || fail "$(basename "$deb") has maintainer scripts: $scripts"
done

# Debian's checks of a package: an error fails the test, a warning is shown.
for deb in "$cli" "$gui"; do
  check "lintian $(basename "$deb")"
  lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
  sed 's/^/  /' "$work/lintian" >&2
  grep -q '^E: ' "$work/lintian" && fail "lintian finds errors in $(basename "$deb")"
  grep -q 'maintscript-calls-ldconfig' "$work/lintian" && fail "$(basename "$deb") calls ldconfig"
done

check "plema alone in a throw-away root"
dpkg-deb -x "$cli" "$root"
for f in "$root/usr/bin/plema" "$root"/usr/lib/plema/*.so; do
  readelf -d "$f" | grep -i 'NEEDED.*qt' && fail "$f needs Qt"
done
for f in usr/share/man/man1/plema.1.gz usr/share/man/man1/plema-export.1.gz \
         usr/share/bash-completion/completions/plema usr/share/doc/plema/README.md \
         usr/share/doc/plema/copyright usr/share/doc/plema/changelog.gz usr/share/doc/plema/docs/report.png \
         usr/share/locale/es/LC_MESSAGES/plema.mo; do
  [ -s "$root/$f" ] || fail "$f is not in the package"
done
for f in "$root"/usr/share/man/man1/*; do
  case "$f" in
    *.gz) gzip -t "$f" || fail "$f is no gzip file" ;;
    *) fail "$f is not compressed" ;;
  esac
done
# Every picture the installed README shows is installed beside it.
for picture in $(grep -o '](docs/[^)]*)' "$root/usr/share/doc/plema/README.md" | sed 's/^](//; s/)$//'); do
  [ -s "$root/usr/share/doc/plema/$picture" ] || fail "the installed README shows $picture, which is not installed"
done
zcat "$root/usr/share/doc/plema/changelog.gz" | head -n 1 | grep -q "^plema ($version) " ||
  fail "the changelog's latest entry is not version $version: add one to share/doc/changelog"
plema="$root/usr/bin/plema"
"$plema" --version >"$work/version" || fail "plema --version failed"
grep -q '^plema ' "$work/version" || fail "plema --version: $(cat "$work/version")"
grep -q '^Qt ' "$work/version" && fail "plema --version names Qt without the window plug-in"

(cd "$work" && "$plema" demo --db installed.db >/dev/null) || fail "installed plema demo failed"
# The installed program finds its catalog in the root's share/locale.
if locale -a | grep -qx es_CO.utf8; then
  LC_ALL=es_CO.UTF-8 "$plema" history --db "$work/installed.db" | grep -qx "no hay ninguna exportación registrada" ||
    fail "the installed plema does not speak Spanish under es_CO.UTF-8"
fi
"$plema" export --db "$work/installed.db" --year 2026 --month 11 --out "$work/installed.txt" --erase -q ||
  fail "installed plema export failed"
"$bin/plema" demo --db "$work/built.db" >/dev/null
"$bin/plema" export --db "$work/built.db" --year 2026 --month 11 --out "$work/built.txt" --erase -q
[ -s "$work/built.txt" ] || fail "the build's plema wrote nothing"
cmp "$work/installed.txt" "$work/built.txt" || fail "the installed plema writes another file than the build's"

if QT_QPA_PLATFORM=offscreen "$plema" gui --db "$work/installed.db" 2>"$work/gui.err"; then
  fail "plema gui ran without the window plug-in"
fi
grep -q "the window is not installed" "$work/gui.err" || fail "plema gui without the plug-in: $(cat "$work/gui.err")"

check "plema-gui added"
dpkg-deb -x "$gui" "$root"
"$plema" --version >"$work/version"
grep -q '^Qt 6' "$work/version" || fail "plema --version with the window plug-in: $(cat "$work/version")"

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures failed" >&2
  exit 1
fi
check "passed ($(basename "$cli") $(du -k "$cli" | cut -f1) KiB, $(basename "$gui") $(du -k "$gui" | cut -f1) KiB)"
