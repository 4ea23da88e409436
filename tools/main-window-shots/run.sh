#!/usr/bin/env bash
# Pictures of Tavrel's windows for a person to look at, in one command:
#   tools/main-window-shots/run.sh BUILD-DIR OUTPUT-DIR
# Starts a private MariaDB (127.0.0.1 only, a throwaway password), loads the
# sample shop database (scripts/demo/shop.sql), converts it into a new Access
# file with a saved session from the command line, then, under Xvfb (or
# Qt's offscreen platform when Xvfb is missing), runs tavrel-main-shots (the
# logon window, the main window logged on to both sides, its SQL windows and
# dialogs, the data viewer on the largest shop table) and tavrel-tool-shots
# (the SQL window, viewer, error report, update notices and create-table
# dialog over an Access file of its own). Prints the PNG files it wrote.
# Settings and logon history go to a scratch folder, never the user's.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: run.sh BUILD-DIR OUTPUT-DIR}" && pwd)"
out="${2:?usage: run.sh BUILD-DIR OUTPUT-DIR}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
main_shots="$build/tools/main-window-shots/tavrel-main-shots"
tool_shots="$build/tools/tool-window-shots/tavrel-tool-shots"
for program in "$build/tavrel" "$build/tools/jet/tavrel-jet" "$main_shots" "$tool_shots"; do
  [ -x "$program" ] || { echo "run.sh: $program is missing; build the targets tavrel, tavrel-jet, tavrel-main-shots and tavrel-tool-shots" >&2; exit 1; }
done

work="$(mktemp -d /tmp/tavrel-shots-work.XXXXXX)"
chmod 700 "$work"
export TAVREL_TEST_SERVER_DIR="$work/servers"
export TAVREL_TEST_MYSQL_PORT="${TAVREL_SHOTS_MYSQL_PORT:-33736}"
export TAVREL_TEST_MYSQL_USER=tavrel_shots
export TAVREL_TEST_MYSQL_PASSWORD="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export CI=true   # the pictures need the server: fail rather than skip
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_DOCUMENTS_DIR="$work/documents"
export TAVREL_REGISTRY_FILE="$work/config/registry"
cleanup() {
  bash "$here/tests/support/mariadb-fixture.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

bash "$here/tests/support/mariadb-fixture.sh" start
export MYSQL_PWD="$TAVREL_TEST_MYSQL_PASSWORD"   # keeps the password off the command line
client=(mariadb --no-defaults -h127.0.0.1 -P"$TAVREL_TEST_MYSQL_PORT" -u"$TAVREL_TEST_MYSQL_USER" --default-character-set=utf8mb4)
echo "run.sh: loading the sample shop database"
"${client[@]}" < "$here/scripts/demo/shop.sql"
"${client[@]}" -e "CREATE OR REPLACE VIEW shop.order_totals AS
  SELECT o.order_id, o.customer_id, SUM(i.quantity * i.unit_price) AS total
  FROM shop.orders o JOIN shop.order_item i ON i.order_id = o.order_id GROUP BY o.order_id, o.customer_id"

# The target: the shop converted into a new Access file by a many-to-many
# session, as a user would do it.
source "$here/scripts/demo/shop-session.sh"
target="$work/shop.accdb"
session="$work/shop.ula"
write_shop_session "$session" "$target"
"$build/tools/jet/tavrel-jet" create "$target"
echo "run.sh: converting the shop into $target"
"$build/tavrel" "session=$session" "logfile=$work/shop.log" || { tail -n 20 "$work/shop.log" >&2; exit 1; }
rm -f "$session"

export TAVREL_SHOTS_MYSQL_HOST=127.0.0.1 TAVREL_SHOTS_MYSQL_PORT="$TAVREL_TEST_MYSQL_PORT"
export TAVREL_SHOTS_MYSQL_USER="$TAVREL_TEST_MYSQL_USER" TAVREL_SHOTS_MYSQL_PASSWORD="$TAVREL_TEST_MYSQL_PASSWORD"
export TAVREL_SHOTS_MYSQL_DATABASE=shop TAVREL_SHOTS_ACCESS_FILE="$target"
run_shots() {
  if command -v xvfb-run >/dev/null 2>&1; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24 -dpi 96" "$@"
  else
    echo "run.sh: no xvfb-run, using Qt's offscreen platform" >&2
    QT_QPA_PLATFORM=offscreen "$@"
  fi
}
listed="$work/listed"
run_shots "$main_shots" "$out" > "$listed"
run_shots "$tool_shots" "$out" >> "$listed"
rm -f "$out"/*.mdb "$out"/*.accdb "$out"/*.jpg "$out"/*.ldb "$out"/*.laccdb "$out"/*-journal
echo "run.sh: the pictures:"
grep '\.png$' "$listed" | sed 's/^/  /'
