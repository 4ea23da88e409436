# Shared by the private test servers' start/stop scripts (sourced, not run).
# The sourcing script sets fixture_name (for messages) and fixture_needs
# (what skips without it) first.

# find_tool NAME...: the path of the first of the programs that exists.
find_tool() {
  for name in "$@"; do
    for candidate in "$(command -v "$name" 2>/dev/null)" "/usr/sbin/$name" "/usr/bin/$name"; do
      [ -n "$candidate" ] && [ -x "$candidate" ] && { echo "$candidate"; return 0; }
    done
  done
  return 1
}

# missing WHY: a server that cannot start fails CI and skips elsewhere.
missing() {
  if [ -n "${CI:-}" ] && [ "${CI}" != "false" ]; then
    echo "$fixture_name: $1 (CI needs it)" >&2
    exit 1
  fi
  echo "$fixture_name: $1; tests that need $fixture_needs will skip" >&2
  exit 0
}

# stop_pid_file FILE: ends the process named in FILE (politely, then not).
stop_pid_file() {
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}
