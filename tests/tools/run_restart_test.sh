#!/usr/bin/env bash
# run.sh on a var/ of this test's own, started twice: the first start on a new var/ loads the demo
# rows and writes the registry and tarnwick.ini; between the starts the operator deletes a demo
# shipment, changes client 1001's deposit and a demo price, edits tarnwick.ini and sets a new
# password in the database and the registry; the second start keeps all of that and the server
# logs in with the new password. While the first runs, a second run.sh on its var/, one whose HTTP
# or database port is taken and one with a bad port each say so in one line and start nothing. Each
# start is stopped by a signal to run.sh's own process (SIGTERM, SIGINT, SIGHUP in turn, as kill,
# timeout, a supervisor or a closed terminal send it): the server and the database stop within a few
# seconds, run.sh exits with the server's status, and the next start serves.
#
#   run_restart_test.sh BUILD_DIR   (a finished build: run.sh builds nothing here)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tools/setup-lib.sh"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root (the clusters run as the postgres user)"
  exit 77
fi
build=$1

work=$(mktemp -d /tmp/tarnwick-restart-test.XXXXXX)
chmod 755 "$work"
var=$work/var
other=$work/other-var
http=$(tw_free_port)
pg=$(tw_free_port)
while [ "$pg" = "$http" ]; do pg=$(tw_free_port); done
runpid=
cleanup() {
  stop_server || true
  local data
  for data in "$var/pgdata" "$other/pgdata"; do
    [ -d "$data" ] && tw_stop_cluster "$data"
  done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run_sh VAR HTTP_PORT PG_PORT: run.sh in the foreground on that var/, with this build.
run_sh() {
  TW_VAR=$1 TW_BUILD=$build TARNWICK_PORT=$2 TARNWICK_PG_PORT=$3 bash "$root/run.sh" </dev/null
}

about() { curl -s --max-time 5 "http://127.0.0.1:$http/cgi-bin/Tarnwick.dll" 2>/dev/null; }

# start_server LOG: run.sh in the background until the server answers (at most 120 s).
start_server() {
  # run.sh itself is the background job, so its host is its child. A background job of a script
  # starts with SIGINT ignored, and bash cannot trap a signal it started with ignored: run.sh is
  # started with SIGINT at its default, as from a terminal or a supervisor.
  TW_VAR=$var TW_BUILD=$build TARNWICK_PORT=$http TARNWICK_PG_PORT=$pg \
    env --default-signal=INT bash "$root/run.sh" </dev/null >"$1" 2>&1 &
  runpid=$!
  local waited=0
  until about | grep -q .; do
    if ! kill -0 "$runpid" 2>/dev/null || [ "$waited" -ge 1200 ]; then
      echo "run.sh did not come up:" >&2
      cat "$1" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# host_pid: the pid of run.sh's server ("" when it has none).
host_pid() {
  local stat pid comm state ppid rest
  for stat in /proc/[0-9]*/stat; do
    { read -r pid comm state ppid rest <"$stat"; } 2>/dev/null || continue
    if [ "$ppid" = "$runpid" ] && [ "$comm" = "(tarnwick-host)" ]; then echo "$pid"; fi
  done
}

# stop_server [SIGNAL]: sends SIGNAL (TERM by default) to run.sh's own process alone. run.sh passes
# the stop on to the server, stops the database and ends with the server's status, 0; within 10 s,
# or the test fails and ends them itself.
stop_server() {
  [ -n "$runpid" ] || return 0
  local sig=${1:-TERM} host code=0 waited=0
  host=$(host_pid)
  [ -n "$host" ] || fail "SIG$sig: run.sh has no server to stop"
  kill -"$sig" "$runpid"
  while kill -0 "$runpid" 2>/dev/null && [ "$waited" -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$runpid" 2>/dev/null; then
    fail "SIG$sig to run.sh: it still runs 10 s later"
    [ -z "$host" ] || kill -TERM "$host" 2>/dev/null || true
  fi
  wait "$runpid" || code=$?
  runpid=
  [ "$code" = 0 ] || fail "SIG$sig to run.sh: it exited $code, not with the server's 0"
  if [ -n "$host" ] && kill -0 "$host" 2>/dev/null; then
    fail "SIG$sig to run.sh: the server still runs"
    kill -KILL "$host" 2>/dev/null || true
  fi
  [ ! -f "$var/pgdata/postmaster.pid" ] || fail "SIG$sig to run.sh: the database still runs"
}

# sql STATEMENT: the answer of the database dorvane of var/, as its administrator.
sql() {
  echo "$1" | tw_as_postgres "psql -X -q -At -v ON_ERROR_STOP=1 -U postgres -h '$var/pgdata' -p $pg -d dorvane"
}

# pre_input ID: the ReturnValue of client 1001's signed PreInputData for shipment ID.
pre_input() {
  local url="http://127.0.0.1:$http/cgi-bin/Tarnwick.dll?DoApp" ts md5
  ts=$(curl -s --max-time 5 -d '{"RequestName":"TimeStamp"}' "$url" | tr -dc 0-9)
  md5=$(printf '1001%sDemoKey2026xyz' "$ts" | md5sum | cut -c1-32)
  curl -s --max-time 5 -d "{\"RequestName\":\"PreInputData\",\"icID\":1001,\"TimeStamp\":$ts,\"MD5\":\"$md5\",\"iID\":$1}" \
    "$url" | sed -n 's/^{"ReturnValue":\(-\{0,1\}[0-9]*\).*/\1/p'
}

registry_password() {
  "$build/tools/tarnwick-registry" --file "$var/registry" get 'SOFTWARE\Halvern' Item2
}

# one_line WHAT LOG WANT: the log is exactly one line and holds WANT.
one_line() {
  local lines
  lines=$(wc -l <"$2")
  if [ "$lines" != 1 ] || ! grep -qF -- "$3" "$2"; then
    fail "$1: wanted one line with \"$3\", got $lines: $(cat "$2")"
  fi
}

# refused_start WHAT VAR HTTP_PORT PG_PORT WANT: run.sh on that var/ fails, saying WANT in one line.
refused_start() {
  local code=0
  run_sh "$2" "$3" "$4" >"$work/refused.log" 2>&1 || code=$?
  [ "$code" != 0 ] || fail "$1: run.sh exited 0"
  one_line "$1" "$work/refused.log" "$5"
}

# --- First start, on a new var/: the demo rows, the registry and tarnwick.ini.
start_server "$work/first.log"
grep -qF "created $var/registry $var/module/tarnwick.ini" "$work/first.log" \
  || fail "the first start did not say it created the registry and tarnwick.ini: $(cat "$work/first.log")"
[ "$(sql "SELECT count(*) FROM dbo.rec_pre_input WHERE iid IN (1, 2, 3)")" = 3 ] || fail "a new var/ lacks the demo shipments"
[ "$(sql "SELECT fdeposit FROM dbo.client_arc WHERE icid = 1001")" = 1280.50 ] || fail "a new var/ lacks client 1001's deposit"
[ "$(pre_input 2)" = 1 ] || fail "the first start does not answer demo shipment 2"
price_id=$(sql "SELECT min(iid) FROM dbo.ems_price")
[ -n "$price_id" ] || fail "a new var/ lacks the demo prices"

# --- Starts that cannot serve, while the first one runs: one line each, nothing started.
refused_start "a second run.sh on the same var/" "$var" "$(tw_free_port)" "$(tw_free_port)" \
  "run.sh is already running on $var"
cases=(
  "the HTTP port in use|$http|$(tw_free_port)|TARNWICK_PORT"
  "the database port in use|$(tw_free_port)|$pg|TARNWICK_PG_PORT"
  "a bad HTTP port|abc|$(tw_free_port)|TARNWICK_PORT=abc"
  "a bad database port|$(tw_free_port)|70000|TARNWICK_PG_PORT=70000"
)
for row in "${cases[@]}"; do
  IFS='|' read -r what port pgport want <<<"$row"
  refused_start "$what" "$other" "$port" "$pgport" "$want"
  [ ! -e "$other/pgdata" ] || fail "$what: a database was made before the refusal"
done
[ "$(pre_input 2)" = 1 ] || fail "the first server stopped answering after the refused starts"

# --- The operator's changes.
sql "DELETE FROM dbo.rec_pre_input_goods WHERE iid = 2; DELETE FROM dbo.rec_pre_input WHERE iid = 2;
     UPDATE dbo.client_arc SET fdeposit = 4321.25 WHERE icid = 1001;
     UPDATE dbo.ems_price SET iprice = 123456 WHERE iid = $price_id;
     ALTER ROLE tarnwick PASSWORD 'Operator7Pass'"
"$build/tools/tarnwick-registry" --file "$var/registry" set 'SOFTWARE\Halvern' Item2 Operator7Pass
sed -i 's/^KEY=.*/KEY=OperatorKey/' "$var/module/tarnwick.ini"
printf 'TEST_PASS=OperatorTestPass\r\n' >>"$var/module/tarnwick.ini"
cp "$var/module/tarnwick.ini" "$work/tarnwick.ini.operator"
stop_server TERM

# --- Second start on the same var/: everything as the operator left it.
start_server "$work/restart.log"
! grep -q "created" "$work/restart.log" || fail "the second start wrote files again: $(cat "$work/restart.log")"
cmp -s "$var/module/tarnwick.ini" "$work/tarnwick.ini.operator" || fail "tarnwick.ini is not as the operator left it"
[ "$(registry_password)" = Operator7Pass ] || fail "the registry's password is not the operator's"
[ "$(sql "SELECT count(*) FROM dbo.rec_pre_input WHERE iid IN (1, 2, 3)")" = 2 ] || fail "the deleted demo shipment is back"
[ "$(sql "SELECT fdeposit FROM dbo.client_arc WHERE icid = 1001")" = 4321.25 ] || fail "client 1001's deposit was set back"
[ "$(sql "SELECT iprice FROM dbo.ems_price WHERE iid = $price_id")" = 123456 ] || fail "the demo price was set back"
# The server's login works with the new password: a request that reads the database answers.
[ "$(pre_input 1)" = 1 ] || fail "after the restart the server does not answer shipment 1 (login with the new password)"
[ "$(pre_input 2)" = -2 ] || fail "after the restart shipment 2 is not gone"
stop_server INT

# --- A third start after a stop by SIGINT serves; SIGHUP stops it.
start_server "$work/third.log"
[ "$(pre_input 1)" = 1 ] || fail "after a stop by SIGINT the next start does not answer shipment 1"
stop_server HUP

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
