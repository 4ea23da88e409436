#!/usr/bin/env bash
# Conversion benchmark: one command, clear output.
#   bench/session/run.sh [BUILD_DIR] [ROWS ...]      (default: build 100000 1000000 3000000)
# For each row count it generates a table of that many rows in a private
# MariaDB (auto-increment key, texts of varied length, a long text, DECIMAL,
# DOUBLE, DATETIME, DATE, TINYINT, nullable columns, one non-unique text
# index), then measures in the same run:
#   1. the bare Connector/C binary-protocol read of SELECT * (bare_read.c);
#   2. `tavrel session=...` converting the table with its key and index into
#      a new .accdb (a many-to-many session that creates the table);
# and prints rows/s of both, their ratio, tavrel's peak memory (max RSS),
# tavrel's CPU seconds (user + system, both threads) and whether the file
# passes `tavrel-jet check`. On a busy machine the wall-clock rates say little;
# the CPU seconds still show what the conversion itself costs.
# The build needs -DTAVREL_BUILD_BENCH=ON (for session_bare_read).
# TAVREL_BENCH_PROFILE=FILE records a perf profile of each tavrel run there.
# TAVREL_BENCH_WRAP="COMMAND ..." runs tavrel under that command instead, e.g.
# "valgrind --tool=callgrind --callgrind-out-file=/tmp/conv.cg" to count the
# instructions per row of both threads (the rates are then meaningless).
# TAVREL_BENCH_LOG=DIR keeps each run's log there (t<rows>.log), e.g. to see
# from its time stamps how long the item's preparation took.
# TAVREL_READ_AHEAD=0 measures the loop with reading and writing on one
# thread (by default an item's rows are read ahead on a second core).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000 3000000)
tavrel=$build/tavrel
jet=$build/tools/jet/tavrel-jet
bare=$build/bench/session/session_bare_read
for tool in "$tavrel" "$jet" "$bare"; do
  [ -x "$tool" ] || { echo "missing $tool (build with -DTAVREL_BUILD_BENCH=ON)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tavrel-bench.XXXXXX)
export TAVREL_TEST_SERVER_DIR=$work/server
export TAVREL_TEST_MYSQL_PORT=${TAVREL_BENCH_MYSQL_PORT:-33799}
export TAVREL_TEST_MYSQL_USER=tavrel_bench
export TAVREL_TEST_MYSQL_PASSWORD=bench-Pw-1
export TAVREL_REGISTRY_FILE=$work/registry HOME=$work XDG_CONFIG_HOME=$work/.config
fixture=$root/tests/support/mariadb-fixture.sh
cleanup() { bash "$fixture" stop >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
CI=true bash "$fixture" start >/dev/null
sock=$TAVREL_TEST_SERVER_DIR/mariadb/sock
client=$(command -v mariadb || command -v mysql)
sql() { "$client" --no-defaults -uroot --socket="$sock" "$@"; }

sql -e "CREATE DATABASE bench"
echo "read ahead: ${TAVREL_READ_AHEAD:-on (default)}; cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %12s %12s %7s %10s %8s %8s %6s\n' rows "bare rows/s" "tavrel r/s" ratio "tavrel s" "cpu s" "peak MB" check
for n in "${sizes[@]}"; do
  sql bench -e "DROP TABLE IF EXISTS t; CREATE TABLE t (
      id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(20) NOT NULL, name VARCHAR(100) NOT NULL,
      descr TEXT NULL, price DECIMAL(12,2) NOT NULL, weight DOUBLE NULL, created DATETIME NOT NULL,
      born DATE NULL, flag TINYINT NOT NULL, city VARCHAR(40) NULL, KEY ix_city (city)) ENGINE=InnoDB;
    INSERT INTO t (code, name, descr, price, weight, created, born, flag, city)
    SELECT CONCAT('C', i), CONCAT('item ', i, ' ', REPEAT('x', i % 60)),
           IF(i % 3 = 0, NULL, REPEAT(CONCAT('long text ', i, ' '), 1 + i % 20)),
           (i % 100000) / 100, IF(i % 7 = 0, NULL, i * 1.5), '2024-01-01' + INTERVAL (i % 100000) MINUTE,
           IF(i % 5 = 0, NULL, '1970-01-01' + INTERVAL (i % 20000) DAY), i % 2,
           IF(i % 11 = 0, NULL, CONCAT('city ', i % 500)) FROM (SELECT seq AS i FROM seq_1_to_$n) s;"
  bare_out=$("$bare" 127.0.0.1 "$TAVREL_TEST_MYSQL_PORT" "$TAVREL_TEST_MYSQL_USER" "$TAVREL_TEST_MYSQL_PASSWORD" bench t)
  bare_rate=$(sed -n 's/.*rows_per_second=\([0-9]*\).*/\1/p' <<<"$bare_out")
  target=$work/t$n.accdb
  rm -f "$target"
  "$jet" create "$target" >/dev/null
  session=$work/t.ula
  printf '[Load]\r\nConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\nSourceSchema=bench\r\nSelectedItems=t\r\nLoadType=Replace\r\nTableMaps=-1;t;To Be Created\r\nFieldsMaps=\r\nErrorsToAllow=0\r\n' > "$session"
  start=$(date +%s.%N)
  /usr/bin/time -f '%M %U %S' -o "$work/rss" ${TAVREL_BENCH_PROFILE:+perf record -g -o "$TAVREL_BENCH_PROFILE" --} ${TAVREL_BENCH_WRAP:-} "$tavrel" session="$session" logfile="$work/t.log" \
    mysql_server=127.0.0.1 mysql_port="$TAVREL_TEST_MYSQL_PORT" mysql_username="$TAVREL_TEST_MYSQL_USER" \
    mysql_password="$TAVREL_TEST_MYSQL_PASSWORD" mysql_database=bench access_database="$target" 2>/dev/null \
    || { echo "tavrel failed:"; tail -20 "$work/t.log"; exit 1; }
  end=$(date +%s.%N)
  [ -z "${TAVREL_BENCH_LOG:-}" ] || cp "$work/t.log" "$TAVREL_BENCH_LOG/t$n.log"
  seconds=$(echo "$end - $start" | bc -l)
  converted=$(sed -n 's/.*Total Convert Records: \([0-9]*\).*/\1/p' "$work/t.log" | tail -1)
  [ "$converted" = "$n" ] || { echo "converted $converted of $n rows"; tail -20 "$work/t.log"; exit 1; }
  rate=$(echo "$n / $seconds" | bc)
  ratio=$(echo "scale=2; $rate / $bare_rate" | bc)
  read -r rss user system < "$work/rss"
  peak=$(( rss / 1024 ))
  cpu=$(echo "$user + $system" | bc -l)
  check=fail; "$jet" check "$target" >/dev/null 2>&1 && check=ok
  printf '%-9s %12s %12s %7s %10.1f %8.1f %8s %6s\n' "$n" "$bare_rate" "$rate" "$ratio" "$seconds" "$cpu" "$peak" "$check"
done
