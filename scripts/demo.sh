#!/usr/bin/env bash
# The built-in demo: starts a private MariaDB, loads the sample shop database
# (scripts/demo/shop.sql, made by this project), saves a many-to-many session
# that copies every shop table into a new Access file, runs it from the
# command line, prints the run's summary, and lists the new file's tables and
# row counts with tavrel-jet.
#   demo.sh BUILD-DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: demo.sh BUILD-DIR}" && pwd)"
work="$build/demo"
rm -rf "$work"
mkdir -p "$work"
chmod 700 "$work"

export TAVREL_TEST_SERVER_DIR="$work/servers"
export TAVREL_TEST_MYSQL_PORT="${TAVREL_DEMO_MYSQL_PORT:-33716}"
export TAVREL_TEST_MYSQL_USER=tavrel_demo
# A throwaway password for a server that lives only as long as the demo.
export TAVREL_TEST_MYSQL_PASSWORD="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export CI=true   # the demo needs the server: fail rather than skip
# Settings, logs and recent-file lists of the demo stay inside its folder.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_DOCUMENTS_DIR="$work/documents"
export TAVREL_REGISTRY_FILE="$work/config/registry"

tavrel="$build/tavrel"
jet="$build/tools/jet/tavrel-jet"
version=$(grep -o '"[0-9.]*"' "$build/generated/TavrelVersion.h" | tr -d '"')
echo "demo: Tavrel $version"

cleanup() { bash "$here/tests/support/mariadb-fixture.sh" stop >/dev/null 2>&1 || true; }
trap cleanup EXIT
bash "$here/tests/support/mariadb-fixture.sh" start
export MYSQL_PWD="$TAVREL_TEST_MYSQL_PASSWORD"   # keeps the password off the command line
client=(mariadb --no-defaults -h127.0.0.1 -P"$TAVREL_TEST_MYSQL_PORT" -u"$TAVREL_TEST_MYSQL_USER" --default-character-set=utf8mb4)

echo "demo: loading the sample shop database"
"${client[@]}" < "$here/scripts/demo/shop.sql"
source "$here/scripts/demo/shop-session.sh"
for t in "${shop_tables[@]}"; do
  printf '  %-12s %7s rows\n' "$t" "$("${client[@]}" -N -e "select count(*) from shop.$t")"
done

# The session: every shop table into a table of the same name, created in a
# new Access file, with its key and indexes. The logon of both sides is kept
# in the session file, which only its owner can read.
target="$work/shop.accdb"
session="$work/shop.ula"
log="$work/shop.log"
write_shop_session "$session" "$target"

# A new, empty Access file to convert into (the logon window offers to create
# a missing file; on the command line the file must exist).
"$jet" create "$target"
echo "demo: converting with: tavrel session=$session logfile=$log"
start=$(date +%s)
status=0
"$tavrel" "session=$session" "logfile=$log" || status=$?
elapsed=$(( $(date +%s) - start ))
echo "demo: the run ended with exit code $status after $elapsed s; its log ends with:"
tail -n 12 "$log" | sed 's/^/  /'
if [ "$status" -ne 0 ] || [ ! -f "$target" ]; then
  echo "demo: the conversion did not succeed (see $log)"
  exit 1
fi

echo "demo: $target holds:"
for t in $("$jet" tables "$target"); do
  printf '  %-12s %7s rows\n' "$t" "$("$jet" rows "$target" "$t" | wc -l)"
done
"$jet" check "$target" >/dev/null && echo "demo: tavrel-jet check finds the file sound"
