#!/usr/bin/env bash
# Starts or stops the private MariaDB server of the tests.
#   mariadb-fixture.sh start|stop
# Reads TAVREL_TEST_SERVER_DIR, TAVREL_TEST_MYSQL_PORT, TAVREL_TEST_MYSQL_USER
# and TAVREL_TEST_MYSQL_PASSWORD. The server listens on 127.0.0.1 only, keeps
# its data in a fresh folder, and has no password-less accounts: only root on
# the socket and the test user with its password.
# Without a MariaDB installation it skips (exit 0) unless CI is set.
set -euo pipefail

dir="${TAVREL_TEST_SERVER_DIR:?}/mariadb"
port="${TAVREL_TEST_MYSQL_PORT:?}"
user="${TAVREL_TEST_MYSQL_USER:?}"
password="${TAVREL_TEST_MYSQL_PASSWORD:?}"
sock="$dir/sock"

fixture_name=mariadb-fixture
fixture_needs=MariaDB
# shellcheck source=fixture-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/fixture-common.sh"

stop_server() {
  stop_pid_file "$dir/pid"
}

case "${1:-}" in
  start)
    server=$(find_tool mariadbd mysqld) || missing "mariadbd not found"
    installdb=$(find_tool mariadb-install-db mysql_install_db) || missing "mariadb-install-db not found"
    client=$(find_tool mariadb mysql) || missing "mariadb client not found"
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir"
    "$installdb" --no-defaults --user=root --auth-root-authentication-method=normal \
      --skip-test-db --datadir="$dir/data" > "$dir/install.log" 2>&1 \
      || { cat "$dir/install.log" >&2; missing "mariadb-install-db failed"; }
    "$server" --no-defaults --user=root --datadir="$dir/data" --bind-address=127.0.0.1 \
      --port="$port" --socket="$sock" --pid-file="$dir/pid" --skip-name-resolve \
      --log-error="$dir/error.log" --character-set-server=utf8mb4 \
      --collation-server=utf8mb4_general_ci --innodb-buffer-pool-size=256M \
      --innodb-flush-log-at-trx-commit=2 > /dev/null 2>&1 &
    for _ in $(seq 1 300); do
      [ -S "$sock" ] && "$client" --no-defaults -uroot --socket="$sock" -e 'select 1' >/dev/null 2>&1 && break
      sleep 0.1
    done
    "$client" --no-defaults -uroot --socket="$sock" -e 'select 1' >/dev/null 2>&1 \
      || { cat "$dir/error.log" >&2; missing "mariadbd did not start"; }
    # install-db creates password-less root accounts for 127.0.0.1, ::1 and the
    # host name; only root@localhost (the socket) stays.
    "$client" --no-defaults -uroot --socket="$sock" <<SQL
DELETE FROM mysql.global_priv WHERE User='root' AND Host<>'localhost';
DELETE FROM mysql.global_priv WHERE User='';
FLUSH PRIVILEGES;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
    echo "mariadb-fixture: server on 127.0.0.1:$port, data in $dir"
    ;;
  stop)
    stop_server
    rm -rf "$dir"
    echo "mariadb-fixture: stopped"
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
