#!/usr/bin/env bash
# Installs what is missing, builds the server, its registry tool and the test client, starts the
# private PostgreSQL of var/ and runs tarnwick-host in the foreground on 127.0.0.1:8080
# (TARNWICK_PORT changes the port, TARNWICK_PG_PORT the database's, default 15432). The first start
# creates the database with the demo rows, the registry and var/module/tarnwick.ini; later starts
# upgrade the schema and keep every row and file as the operator left them. Ctrl-C, or SIGTERM, SIGINT
# or SIGHUP sent to this script alone, stops the server and then the database; the script exits with
# the server's status.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup-lib.sh

# The database's default port lies below the range the system draws outgoing ports from
# (/proc/sys/net/ipv4/ip_local_port_range), so no outgoing connection can hold it, and away from
# the 5432 and up of Debian's own PostgreSQL clusters.
TW_DEFAULT_PG_PORT=15432

# fail TEXT: one line on standard error, exit 1.
fail() {
  tw_log "$*"
  exit 1
}

# check_port VARIABLE VALUE: a port number from 1 to 65535, else one line naming the variable.
check_port() {
  if ! [[ $2 =~ ^[0-9]{1,5}$ ]] || [ $((10#$2)) -lt 1 ] || [ $((10#$2)) -gt 65535 ]; then
    fail "$1=$2 is not a port: give a number from 1 to 65535"
  fi
}
port=${TARNWICK_PORT:-8080}
pgport=${TARNWICK_PG_PORT:-$TW_DEFAULT_PG_PORT}
check_port TARNWICK_PORT "$port"
check_port TARNWICK_PG_PORT "$pgport"
port=$((10#$port))
pgport=$((10#$pgport))
[ "$port" != "$pgport" ] || fail "TARNWICK_PORT and TARNWICK_PG_PORT are both $port: give them different ports"

# TW_VAR (like TW_ROOT) lets the tools' tests run this script on a folder of their own.
var=${TW_VAR:-$TW_ROOT/var}
mkdir -p "$var"
# One run.sh per var/: the lock is held while this script runs and released when it ends, however
# it ends. The database and the host do not inherit it (fd 9 is closed for them).
exec 9>>"$var/run.lock"
if ! flock -n 9; then
  fail "run.sh is already running on $var (another ./run.sh holds $var/run.lock): stop that one first"
fi

# check_ports: the HTTP port and the database's port are free; else one line naming the port and
# its variable. Nothing running is touched.
check_ports() {
  if tw_port_busy "$port"; then
    fail "the HTTP port 127.0.0.1:$port is in use: stop what listens there or set TARNWICK_PORT to a free port"
  fi
  if tw_port_busy "$pgport"; then
    fail "the database port 127.0.0.1:$pgport is in use: stop what listens there or set TARNWICK_PG_PORT to a free port"
  fi
}

tw_install_packages
pgdata=$(tw_reachable_dir "$var/pgdata")
if [ -f "$pgdata/postmaster.pid" ] && tw_as_postgres "'$TW_PG_BIN/pg_ctl' -D '$pgdata' status" >/dev/null 2>&1; then
  fail "the database of $var is already running without run.sh: stop it with" \
    "su postgres -s /bin/sh -c \"$TW_PG_BIN/pg_ctl -D $pgdata stop\""
fi
check_ports
# TW_BUILD (a finished build folder) lets the tools' tests run this script without building.
if [ -n "${TW_BUILD:-}" ]; then
  build=$TW_BUILD
else
  build=$TW_ROOT/build
  tw_build_targets build default Tarnwick tarnwick-host tarnwick-registry tarnwick-testclient
fi

if [ ! -f "$var/db-password" ]; then
  (umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$var/db-password")
fi
# The login's password: the registry's, once there is one (an operator may have changed it there and
# in the database), else the one run.sh made for the first start.
if [ -f "$var/registry" ]; then
  password=$("$build/tools/tarnwick-registry" --file "$var/registry" get 'SOFTWARE\Halvern' Item2) \
    || fail "cannot read the password (Item2) from $var/registry"
else
  password=$(cat "$var/db-password")
fi

check_ports
trap 'tw_stop_cluster "$pgdata"' EXIT
tw_start_cluster "$pgdata" "$pgport" durable 9>&-
tw_create_database "$pgport" "$password"
# The demo rows go only into a database this script created; the mark stays until they are in, so a
# first start cut short loads them at the next one. Every other start upgrades the schema only.
if [ "$TW_DB_CREATED" = 1 ]; then
  touch "$var/demo-pending"
fi
export PGHOST=127.0.0.1 PGPORT=$pgport PGUSER=tarnwick PGPASSWORD=$password PGDATABASE=dorvane
if [ -f "$var/demo-pending" ]; then
  tw_log "new database: loading the schema and the demo data"
  db/init.sh --demo
  rm -f "$var/demo-pending"
else
  db/init.sh
fi
unset PGHOST PGPORT PGUSER PGPASSWORD PGDATABASE
tw_write_runtime "$var" "$pgport" "$password" "$build"

export PGSERVICEFILE=$var/pg_service.conf
export TARNWICK_REGISTRY=$var/registry TARNWICK_MODULE_DIR=$var/module TARNWICK_LOG_DIR=$var/log
tw_log "module folder $var/module, logs $var/log, registry $var/registry, service file $var/pg_service.conf"
# The server is a child this script waits for, so that a stop sent to the script alone (SIGTERM from
# kill, timeout or a supervisor, SIGINT, SIGHUP) reaches it as SIGTERM; Ctrl-C in a terminal reaches
# both, and the server takes the first. It starts with SIGHUP ignored: a terminal that hangs up stops
# it through this script, the way Ctrl-C does. The EXIT trap then stops the database.
trap '' HUP
"$build/tarnwick-host" --listen "127.0.0.1:$port" --extension "$build/Tarnwick.so" 9>&- &
host=$!
interrupted=0
trap 'interrupted=1; kill -TERM "$host" 2>/dev/null || true' TERM INT HUP
while :; do
  interrupted=0
  status=0
  wait "$host" || status=$?
  # A trapped signal ends the wait early (above 128) while the server stops: wait for it again.
  [ "$interrupted" = 1 ] && [ "$status" -gt 128 ] || break
done
exit "$status"
