#!/usr/bin/env bash
# A private PostgreSQL server for the tests, reached only through a Unix
# socket in its own folder:
#   scripts/pg-server.sh start DIR   creates the cluster in DIR, starts it,
#                                    creates database plema_test and prints
#                                    its URI on standard output
#   scripts/pg-server.sh stop DIR    stops the server of DIR (at once when
#                                    a fast shutdown does not end it)
# Run as root (the server itself runs as the postgres user) or as the user
# that is to own the cluster. The server listens on no TCP port; local
# connections are trusted, since only this folder's socket reaches it. Its
# texts sort by language rules (ICU, English) as on a production server, so
# that only the host tables' own byte order makes rows come as from SQLite.
set -euo pipefail

bindir=${PLEMA_PG_BINDIR:-/usr/lib/postgresql/15/bin}
database=plema_test

usage() {
  echo "usage: $0 start DIR | stop DIR" >&2
  exit 2
}

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# DIR as one URI query value: every byte outside the unreserved set encoded.
uri_encode() {
  local s=$1 out="" c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      [A-Za-z0-9._~/-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}

# A port number whose socket name no server on this machine uses.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    if ! ss -Hlx 2>/dev/null | grep -q "\.s\.PGSQL\.$port\b" \
       && ! ss -Hltn 2>/dev/null | grep -q ":$port\b"; then
      echo "$port"
      return
    fi
  done
  echo "pg-server: found no free port number" >&2
  exit 1
}

start() {
  local dir=$1
  [ -x "$bindir/initdb" ] || { echo "pg-server: $bindir/initdb not found; install the postgresql package (scripts/install-deps.sh)" >&2; exit 1; }
  dir=$(realpath -m "$dir")
  [ -e "$dir/data" ] && { echo "pg-server: $dir already holds a cluster; stop it and use a new folder" >&2; exit 1; }
  case $dir in
    *"'"* | *[[:space:]]* | *\\*) echo "pg-server: use a folder whose path has no quote, blank or backslash" >&2; exit 1 ;;
  esac
  # The socket's path must fit the system's limit of 107 bytes.
  ((${#dir} <= 80)) || { echo "pg-server: the path of $dir is too long for a socket; use a shorter one, e.g. under /tmp" >&2; exit 1; }
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
    chmod 700 "$dir"
    as_owner test -x "$dir" || { echo "pg-server: the postgres user cannot reach $dir; use a folder under /tmp" >&2; exit 1; }
  fi
  local port
  port=$(free_port)
  as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 \
    --locale=C.UTF-8 --locale-provider=icu --icu-locale=en \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$dir'
port = $port
max_connections = 500
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  as_owner "$bindir/createdb" -h "$dir" -p "$port" -U postgres "$database"
  echo "postgresql:///$database?host=$(uri_encode "$dir")&port=$port&user=postgres"
}

stop() {
  local dir=$1
  [ -d "$dir/data" ] || { echo "pg-server: no cluster in $dir" >&2; exit 1; }
  # A fast shutdown waits for every backend to end; one held stopped
  # (SIGSTOP) by a test that failed never does: an immediate one ends it.
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 \
    || as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null
}

[ $# -eq 2 ] || usage
case $1 in
  start) start "$2" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
