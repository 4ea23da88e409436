#!/usr/bin/env bash
# Starts or stops the private sshd of the tests.
#   sshd-fixture.sh start|stop
# Reads TAVREL_TEST_SERVER_DIR, TAVREL_TEST_SSH_PORT, TAVREL_TEST_SSH_USER and
# TAVREL_TEST_SSH_PASSWORD. The server listens on 127.0.0.1 only, with a host
# key made for this run, its own configuration (no PAM, password logins of the
# test user only, TCP forwarding on) and its log in the server folder.
# The test user is a system account with that password; making it needs root.
# Without sshd or root it skips (exit 0) unless CI is set.
set -euo pipefail

dir="${TAVREL_TEST_SERVER_DIR:?}/sshd"
port="${TAVREL_TEST_SSH_PORT:-32222}"
user="${TAVREL_TEST_SSH_USER:-tavrelssh}"
password="${TAVREL_TEST_SSH_PASSWORD:?}"

fixture_name=sshd-fixture
fixture_needs=sshd
# shellcheck source=fixture-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/fixture-common.sh"

stop_server() {
  stop_pid_file "$dir/sshd.pid"
}

port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

ensure_user() {
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$user" || missing "useradd $user failed"
  fi
  echo "$user:$password" | chpasswd || missing "chpasswd for $user failed"
}

case "${1:-}" in
  start)
    server=$(find_tool sshd) || missing "sshd not found (package openssh-server)"
    keygen=$(find_tool ssh-keygen) || missing "ssh-keygen not found (package openssh-client)"
    [ "$(id -u)" = 0 ] || missing "not root: cannot make the test user or run sshd with password logins"
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir" /run/sshd
    chmod 0755 /run/sshd
    ensure_user
    "$keygen" -q -t ed25519 -N '' -C tavrel-test-host -f "$dir/ssh_host_ed25519_key"
    cat > "$dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/ssh_host_ed25519_key
PidFile $dir/sshd.pid
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
PermitEmptyPasswords no
AllowUsers $user
AllowTcpForwarding yes
GatewayPorts no
PermitTTY no
X11Forwarding no
StrictModes no
MaxStartups 100
MaxSessions 50
LogLevel VERBOSE
CONF
    "$server" -t -f "$dir/sshd_config" 2> "$dir/config-check.log" \
      || { cat "$dir/config-check.log" >&2; missing "sshd rejects its configuration"; }
    "$server" -f "$dir/sshd_config" -E "$dir/sshd.log" \
      || { cat "$dir/sshd.log" >&2; missing "sshd did not start"; }
    for _ in $(seq 1 100); do
      port_open && break
      sleep 0.1
    done
    port_open || { cat "$dir/sshd.log" >&2; missing "sshd does not listen on 127.0.0.1:$port"; }
    echo "sshd-fixture: server on 127.0.0.1:$port, user $user, files in $dir"
    ;;
  stop)
    stop_server
    rm -rf "$dir"
    echo "sshd-fixture: stopped"
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
