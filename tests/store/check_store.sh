#!/bin/bash
# The guide's central-store recipes, taken out of docs/guide.txt as printed
# and run against the real engines: the sqlite3 shell, and a PostgreSQL
# server that this test starts in a temporary folder and stops again.
# Two runs from two stations are loaded (event logs written by watch's own
# event writer), each load twice: every capture is there once.
#   check_store.sh SOURCE_DIR EVENT_FIXTURE
set -euo pipefail
SRC=$1
FIXTURE=$2
source "$SRC/scripts/lib.sh"
need_packages sqlite3 postgresql

WORK=$(mktemp -d /tmp/scope-store.XXXXXX)
PGBIN=""
PGDATA_DIR="$WORK/pg"
AS_SERVER=()
cleanup() {
  if [ -n "$PGBIN" ] && [ -f "$PGDATA_DIR/postmaster.pid" ]; then
    "${AS_SERVER[@]}" "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- the recipes as the guide prints them
python3 - "$SRC/docs/guide.txt" "$WORK" <<'EOF'
import re, sys
guide = open(sys.argv[1], encoding='utf-8').read().split('\n')
out = sys.argv[2]

def block(first):
    """The indented block whose first line is `first` (stripped), dedented,
    up to the first blank line."""
    for i, line in enumerate(guide):
        if line.strip() == first:
            indent = len(line) - len(line.lstrip())
            lines = []
            for l in guide[i:]:
                if not l.strip():
                    break
                assert l[:indent].strip() == '', 'a line outside the block: ' + l
                lines.append(l[indent:])
            return '\n'.join(lines) + '\n'
    sys.exit('guide: no block starting with ' + first)

def command(prefix):
    found = [l.strip() for l in guide if l.strip().startswith(prefix)]
    if len(found) != 1:
        sys.exit('guide: %d command lines starting with %r' % (len(found), prefix))
    return found[0] + '\n'

open(out + '/load-events.sql', 'w').write(
    block('-- load-events.sql (sqlite3): the captures of one events.ndjson'))
open(out + '/load-events.psql', 'w').write(
    block('-- load-events.psql (psql): the captures of the events.ndjson on stdin'))
open(out + '/sqlite.cmd', 'w').write(command('sqlite3 '))
open(out + '/psql.cmd', 'w').write(command('psql '))
EOF
SQLITE_CMD=$(cat "$WORK/sqlite.cmd")
PSQL_CMD=$(cat "$WORK/psql.cmd")
echo "guide: $SQLITE_CMD"
echo "guide: $PSQL_CMD"
# The guide's example paths and server, in the order they appear.
GUIDE_DB='D:\lab\lab.db'
GUIDE_LOG='D:\lab\run1\events.ndjson'
GUIDE_SERVER='host=labserver dbname=lab user=lab'
case "$SQLITE_CMD" in *"$GUIDE_DB"*"$GUIDE_LOG"*) ;; *) fail "the sqlite3 line names $GUIDE_DB and $GUIDE_LOG";; esac
case "$PSQL_CMD" in *"$GUIDE_SERVER"*"$GUIDE_LOG"*) ;; *) fail "the psql line names '$GUIDE_SERVER' and $GUIDE_LOG";; esac

# --- two runs of two stations, the second station with a non-ASCII name
"$FIXTURE" BENCH-1 20240501T120000250Z-1F40 3 > "$WORK/bench1.ndjson"
"$FIXTURE" "Stand Ж" 20240501T120000250Z-2A 2 > "$WORK/bench2.ndjson"
"$FIXTURE" BENCH-1 20240501T130000250Z-1F40 4 > "$WORK/bench1b.ndjson"
LOGS=(bench1 bench2 bench1b bench1 bench2 bench1b)
EXPECTED=$'BENCH-1|20240501T120000250Z-1F40|3\nBENCH-1|20240501T130000250Z-1F40|4\nStand Ж|20240501T120000250Z-2A|2'

# Runs a guide line with the example's paths replaced (bash reads the
# line's double quotes and single quotes as cmd and the engines do).
run_guide() {
  local line=$1 log=$2 server=${3:-}
  line=${line//"$GUIDE_DB"/$WORK/lab.db}
  line=${line//"$GUIDE_LOG"/$WORK/$log.ndjson}
  [ -n "$server" ] && line=${line//"$GUIDE_SERVER"/$server}
  (cd "$WORK" && bash -c "$line")
}

# --- SQLite
for log in "${LOGS[@]}"; do
  run_guide "$SQLITE_CMD" "$log" || fail "sqlite3 load of $log"
done
got=$(sqlite3 "$WORK/lab.db" "SELECT station, run, count(*) FROM captures GROUP BY 1, 2 ORDER BY 1, 2")
[ "$got" = "$EXPECTED" ] || fail "sqlite3 holds"$'\n'"$got"$'\n'"instead of"$'\n'"$EXPECTED"
got=$(sqlite3 "$WORK/lab.db" "SELECT label, json_extract(event, '$.dT') FROM captures WHERE sequence = 2 AND station = 'BENCH-1' ORDER BY run LIMIT 1")
[ "$got" = "éAVE1|NaN" ] || fail "sqlite3 capture 2: $got"
echo "sqlite3: $(sqlite3 "$WORK/lab.db" "SELECT count(*) FROM captures") captures after loading each log twice"

# --- PostgreSQL: a server of the test's own on a socket in $WORK
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do PGBIN=$d; done
[ -n "$PGBIN" ] || fail "no PostgreSQL server programs under /usr/lib/postgresql"
if [ "$(id -u)" -eq 0 ]; then
  # initdb refuses root: the server runs as the postgres user (or nobody).
  owner=postgres
  id -u "$owner" >/dev/null 2>&1 || owner=nobody
  AS_SERVER=(runuser -u "$owner" --)
  chmod 755 "$WORK"
  mkdir -p "$PGDATA_DIR"
  chown "$owner" "$PGDATA_DIR"
else
  AS_SERVER=(env)
fi
"${AS_SERVER[@]}" "$PGBIN/initdb" -D "$PGDATA_DIR" -U lab --auth=trust -E UTF8 --locale=C \
  >"$WORK/initdb.log" 2>&1 </dev/null || { cat "$WORK/initdb.log"; fail "initdb"; }
PORT=$((20000 + $$ % 20000))
"${AS_SERVER[@]}" "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -l "$PGDATA_DIR/server.log" -w -t 60 \
  -o "-k $PGDATA_DIR -p $PORT -c listen_addresses=''" start >/dev/null </dev/null ||
  { cat "$PGDATA_DIR/server.log"; fail "pg_ctl start"; }
SERVER="host=$PGDATA_DIR port=$PORT dbname=postgres user=lab"
psql -X -q -d "$SERVER" -c "CREATE DATABASE lab" </dev/null >/dev/null || fail "CREATE DATABASE"
SERVER="host=$PGDATA_DIR port=$PORT dbname=lab user=lab"
for log in "${LOGS[@]}"; do
  run_guide "$PSQL_CMD" "$log" "$SERVER" >/dev/null || fail "psql load of $log"
done
got=$(psql -X -A -t -d "$SERVER" -c "SELECT station, run, count(*) FROM captures GROUP BY 1, 2 ORDER BY 1, 2" </dev/null)
[ "$got" = "$EXPECTED" ] || fail "PostgreSQL holds"$'\n'"$got"$'\n'"instead of"$'\n'"$EXPECTED"
got=$(psql -X -A -t -d "$SERVER" -c "SELECT label, event ->> 'dT', time_utc AT TIME ZONE 'UTC' FROM captures WHERE sequence = 2 AND station = 'BENCH-1' ORDER BY run LIMIT 1" </dev/null)
[ "$got" = "éAVE1|NaN|2024-05-01 12:00:02.25" ] || fail "PostgreSQL capture 2: $got"
echo "PostgreSQL: $(psql -X -A -t -d "$SERVER" -c "SELECT count(*) FROM captures" </dev/null) captures after loading each log twice"
"${AS_SERVER[@]}" "$PGBIN/pg_ctl" -D "$PGDATA_DIR" -w -t 60 stop >/dev/null </dev/null || fail "pg_ctl stop"
echo "store: ok"
