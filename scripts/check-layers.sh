#!/usr/bin/env bash
# Checks that the sources point down the layers of cmake/layers.txt: every
# include of a project header (#include "..." and #include <...> alike, in
# any C or C++ source or header) and every library a CMakeLists.txt links
# (target_link_libraries). A file takes the rule of its own folder, or else
# of the nearest folder above it that has one; a library takes the rule of
# the folder whose CMakeLists.txt makes it, and may link the libraries made
# in the folders its rule allows as a whole. Prints each include or link
# that breaks a rule, with its file and line, and exits 1; a source folder
# with no rule is an error too.
#   scripts/check-layers.sh [SOURCE_DIR]   (default: the tree it is in)
set -euo pipefail -f   # -f: the rules hold "*", which is no file name
rules_file="$(cd "$(dirname "$0")/.." && pwd)/cmake/layers.txt"
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

declare -A may=() implements=()
key=""
while IFS= read -r line; do
  line=${line%%#*}
  [ -z "${line//[[:space:]]/}" ] && continue
  if [[ $line =~ ^implements[[:space:]]+([^[:space:]]+)[[:space:]]+([^[:space:]]+) ]]; then
    implements[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  elif [[ $line =~ ^[[:space:]] ]]; then
    may[$key]+=" $(echo $line)"
  else
    key=${line%%[[:space:]]*}
    may[$key]=$(echo ${line#"$key"})
  fi
done <"$rules_file"

# The rule of a folder: its own, or the nearest one above it.
rule_of() {
  local dir=$1
  while [ -n "$dir" ] && [ "$dir" != . ]; do
    if [ -n "${may[$dir]+set}" ]; then echo "$dir"; return; fi
    dir=$(dirname "$dir")
  done
}

# True when `include` is one of `allowed`: a folder's own headers (the
# folder, not its subfolders) or a header named whole.
allowed() {
  local include=$1 entry folder
  folder=$(dirname "$include")/
  [ "$folder" = ./ ] && folder=""
  for entry in $2; do
    [ "$entry" = "*" ] && return 0
    [ "$entry" = "$include" ] && return 0
    [ "$entry" = "$folder" ] && return 0
  done
  return 1
}

# A path made plain: "a/./b/../c" is "a/c"; one that climbs out of the tree
# stays as it is.
plain_path() {
  local part out=()
  IFS=/ read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    case $part in
      ''|.) ;;
      ..) [ ${#out[@]} -gt 0 ] || { echo "$1"; return; }; unset 'out[-1]' ;;
      *) out+=("$part") ;;
    esac
  done
  (IFS=/; echo "${out[*]}")
}

status=0
declare -A missing=()
# The tree's own top folders: an include <x/...> with x one of them is a
# project header, any other <...> a system one.
top_folders=" $(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build -printf '%f ') "

while IFS= read -r file; do
  dir=$(dirname "$file")
  rule=$(rule_of "$dir")
  if [ -z "$rule" ]; then
    missing[$dir]=1
    continue
  fi
  while IFS=: read -r line form include; do
    if [ "$form" = "<" ]; then
      [[ $include == */* && $top_folders == *" ${include%%/*} "* ]] || continue
    elif [[ $include == ./* || $include == ../* ]]; then
      include=$(plain_path "$dir/$include")
    fi
    if ! allowed "$include" "${may[$rule]}"; then
      echo "$file:$line: includes \"$include\", which $rule/ may not include" \
           "(it may include: $(echo ${may[$rule]}))"
      status=1
    fi
  done < <(awk '/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]/ {
                 if (match($0, /"[^"]+"/)) print FNR ":\":" substr($0, RSTART + 1, RLENGTH - 2)
                 else if (match($0, /<[^>]+>/)) print FNR ":<:" substr($0, RSTART + 1, RLENGTH - 2) }' "$file")
done < <(find . -path ./build -prune -o -path './.*' -prune -o \
              \( -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.c' -o -name '*.h' \
                 -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inc' -o -name '*.ipp' \) \
              -type f -print | sed 's|^\./||' | sort)

# The libraries and programs each CMakeLists.txt makes, and what it links:
# "NAME FOLDER" lines, then "FILE:LINE TARGET DEPENDENCY" lines.
cmake_lists=$(find . -path ./build -prune -o -path './.*' -prune -o -name CMakeLists.txt -type f -print |
              sed 's|^\./||' | sort)
declare -A folder_of=()
while read -r name folder; do
  folder_of[$name]=$folder
done < <(for f in $cmake_lists; do
           awk -v folder="$(dirname "$f")" '
             match($0, /^[[:space:]]*add_(library|executable)\([[:space:]]*[A-Za-z0-9_]+/) {
               s = substr($0, RSTART, RLENGTH); sub(/.*\([[:space:]]*/, "", s); print s, folder }' "$f"
         done)
while read -r where target dependency; do
  [ -n "${folder_of[$dependency]+set}" ] || continue   # a system library
  file=${where%%:*}
  rule=$(rule_of "$(dirname "$file")")
  [ -n "$rule" ] || continue   # told above, as a folder without a rule
  if ! allowed "${folder_of[$dependency]}/x" "${may[$rule]}" &&
     ! { [ -n "${implements[$dependency]+set}" ] && allowed "${implements[$dependency]}x" "${may[$rule]}"; }; then
    echo "$where: $target links $dependency, made in ${folder_of[$dependency]}/, which $rule/ may not" \
         "include (it may include: $(echo ${may[$rule]}))"
    status=1
  fi
done < <(for f in $cmake_lists; do
           awk -v file="$f" '
             function flush() {
               n = split(call, words, /[[:space:]()]+/); target = ""
               for (i = 1; i <= n; ++i) {
                 w = words[i]
                 if (w == "" || w == "target_link_libraries") continue
                 if (target == "") { target = w; continue }
                 if (w ~ /^(PUBLIC|PRIVATE|INTERFACE|LINK_PUBLIC|LINK_PRIVATE|LINK_INTERFACE_LIBRARIES)$/) continue
                 print file ":" at, target, w
               }
               call = ""
             }
             { sub(/#.*/, "") }
             call != "" { call = call " " $0; if ($0 ~ /\)/) flush(); next }
             /^[[:space:]]*target_link_libraries[[:space:]]*\(/ {
               at = FNR; call = $0; if ($0 ~ /\)/) flush() }' "$f"
         done)

for dir in "${!missing[@]}"; do
  echo "$dir/: no layer rule for this folder: give it one in cmake/layers.txt"
  status=1
done
[ $status -eq 0 ] && echo "layers: every include and every link points down"
exit $status
