# Sourced by the benchmarks: what they share.

line_bytes=249   # 247 characters, CR LF

# median_of VALUES...: the median, the mean of the two middle values for an
# even count.
median_of() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {
    if (NR % 2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2] + v[NR/2+1]) / 2 }'
}

# check_output FILE EXPECTED_LINES: the export wrote exactly the lines expected.
check_output() {
  local lines bytes
  lines=$(wc -l <"$1")
  bytes=$(stat -c %s "$1")
  if ((lines != $2 || bytes != $2 * line_bytes)); then
    echo "WRONG OUTPUT: $1 has $lines lines ($bytes bytes); expected $2 lines of $line_bytes bytes" >&2
    return 1
  fi
}
