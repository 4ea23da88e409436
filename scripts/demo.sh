#!/usr/bin/env bash
# The built-in demo: starts a private MariaDB with the Sakila sample data and
# shows what Tavrel can do with it today. It says plainly what is not built
# yet and never pretends that a conversion ran.
#   demo.sh BUILD-DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: demo.sh BUILD-DIR}" && pwd)"
shared="${TAVREL_SHARED_DIR:-$here/../shared}"
work="$build/demo"
mkdir -p "$work"

export TAVREL_TEST_SERVER_DIR="$work/servers"
export TAVREL_TEST_MYSQL_PORT="${TAVREL_DEMO_MYSQL_PORT:-33716}"
export TAVREL_TEST_MYSQL_USER=tavrel_demo
# A throwaway password for a server that lives only as long as the demo.
export TAVREL_TEST_MYSQL_PASSWORD="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export CI=true   # the demo needs the server: fail rather than skip

version=$(grep -o '"[0-9.]*"' "$build/generated/TavrelVersion.h" | tr -d '"')
echo "demo: Tavrel $version"

cleanup() { bash "$here/tests/support/mariadb-fixture.sh" stop >/dev/null 2>&1 || true; }
trap cleanup EXIT
bash "$here/tests/support/mariadb-fixture.sh" start
export MYSQL_PWD="$TAVREL_TEST_MYSQL_PASSWORD"   # keeps the password off the command line
client=(mariadb --no-defaults -h127.0.0.1 -P"$TAVREL_TEST_MYSQL_PORT" -u"$TAVREL_TEST_MYSQL_USER" --default-character-set=utf8mb4)

if [ -f "$shared/testdata/mysql/sakila/sakila-schema.sql" ]; then
  echo "demo: loading the Sakila sample database"
  # MariaDB skips MySQL version comments from 50700 on; unwrap them so the
  # geometry column of address stays.
  sed -E 's#/\*!50705 ([^*]*)\*/#\1#g' "$shared/testdata/mysql/sakila/sakila-schema.sql" | "${client[@]}"
  sed -E 's#/\*!50705 ([^*]*)\*/#\1#g' "$shared/testdata/mysql/sakila/sakila-data.sql" | "${client[@]}"
  "${client[@]}" -e "select 'actor' t, count(*) n from sakila.actor union all select 'film', count(*) from sakila.film union all select 'payment', count(*) from sakila.payment" 
else
  echo "demo: no sample data at $shared/testdata/mysql (set TAVREL_SHARED_DIR); the server stays empty"
fi

if [ -x "$build/tools/jet/tavrel-jet" ] && [ -f "$shared/testdata/access/testV2003.mdb" ]; then
  echo "demo: Tavrel's own Access engine reads an Access-made file:"
  "$build/tools/jet/tavrel-jet" tables "$shared/testdata/access/testV2003.mdb"
fi

echo "demo: the MySQL-to-Access conversion itself is not built yet, so no Access file was written."
