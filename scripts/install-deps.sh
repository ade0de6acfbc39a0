#!/usr/bin/env bash
# Installs the Debian packages PLEMA needs, only those that are missing.
# Needs root (or sudo) when anything is missing.
#   scripts/install-deps.sh [GROUP...]   (every group when none is named)
#     build   to build and run plema and the export module (gettext: its
#             message catalogs; without it plema speaks English only)
#     gui     to build the window plug-in (Qt 6)
#     package to make the Debian packages (scripts/package.sh)
#     test    to build and run the tests, the fuzz programs and the coverage
#             (locales: the Spanish locales the tests of the language use)
set -euo pipefail

declare -A group=(
  [build]="cmake g++ make pkg-config libsqlite3-dev libpq-dev nettle-dev libcli11-dev libfmt-dev nlohmann-json3-dev gettext"
  [gui]="qt6-base-dev fonts-liberation"
  [package]="dpkg-dev file lintian"
  [test]="sqlite3 time strace postgresql libgtest-dev libgmock-dev clang libclang-rt-14-dev gcovr chromium locales"
)
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(build gui package test)

packages=()
for name in "${names[@]}"; do
  [ -n "${group[$name]:-}" ] || { echo "install-deps.sh: no group $name (build, gui, package or test)" >&2; exit 2; }
  read -r -a words <<<"${group[$name]}"
  packages+=("${words[@]}")
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
