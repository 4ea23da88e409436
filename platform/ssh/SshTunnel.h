// An SSH tunnel: one SSH connection with password logon, whose server key is
// checked against a known_hosts file, and a listening socket on
// 127.0.0.1:LocalPort() whose every accepted connection is carried to
// DestinationHost:DestinationPort through its own "direct-tcpip" channel.
//
// Threads: Open and Close are called by the owner (the logon code, on the UI
// thread). Open does the connecting, the host-key check (with the callback on
// the calling thread) and the logon itself, then hands the session to the
// tunnel's own I/O thread, which alone makes libssh calls from then on and
// moves the data of all forwarded connections. IsOpen, ConnectionCount and
// LastError may be called from any thread while Open and Close are not
// running. The password is not kept after Open.
//
// Errors: Open throws SshError; nothing is left open after it throws. Failures
// after Open (a refused channel, a lost SSH connection) end the affected
// connections and are kept in LastError(); a lost SSH connection also closes
// the listening socket and IsOpen() turns false.
#pragma once

#include "platform/ssh/HostKey.h"
#include "platform/ssh/LocalPort.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tavrel::ssh {

struct TunnelSettings {
  std::string Host;  // the SSH server
  unsigned Port = 22;
  std::string User;
  std::string Password;  // never logged, never part of an error text
  // The known_hosts file (OpenSSH format) the server key is checked against
  // and accepted keys are stored in. Only this file is consulted.
  std::filesystem::path KnownHostsFile;
  // Where forwarded connections lead, as seen from the SSH server; an empty
  // host means the SSH server itself (Host).
  std::string DestinationHost;
  unsigned DestinationPort = 0;
  // The port search starts here (see ListenOnFreeLocalPort).
  unsigned FirstLocalPort = kFirstLocalPort;
  // Limit of connecting, logging on and opening a channel.
  std::chrono::seconds Timeout{15};
  // Opens a trial channel to the destination while opening, so that a server
  // that refuses forwarding fails Open with a clear message instead of failing
  // the first forwarded connection later. The trial channel then carries the
  // first local connection, so the destination sees no extra connection,
  // unless none arrives within TrialChannelKeep: then it is closed.
  bool CheckForwarding = true;
  std::chrono::milliseconds TrialChannelKeep{5000};
};

class SshTunnel {
 public:
  SshTunnel();
  ~SshTunnel();  // closes
  SshTunnel(const SshTunnel&) = delete;
  SshTunnel& operator=(const SshTunnel&) = delete;

  // Closes any previous tunnel, then connects, checks the host key (asking
  // `onHostKey` about an unknown or changed key; without it such a key is
  // refused), logs on with the password, finds the local port and starts
  // forwarding. Throws SshError.
  void Open(const TunnelSettings& settings, const HostKeyCallback& onHostKey = {});

  // Stops the I/O thread, closes every forwarded connection and its channel,
  // and disconnects. Does nothing when not open.
  void Close();

  // True from a successful Open until Close or the loss of the SSH connection.
  bool IsOpen() const;
  // The port the tunnel listens on (127.0.0.1); 0 before the first Open. Kept
  // after Close, so a next tunnel can start its search there.
  unsigned LocalPort() const;
  // Forwarded connections open right now.
  size_t ConnectionCount() const;
  // The last failure after Open (empty when none).
  std::string LastError() const;

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
  unsigned localPort_ = 0;
};

}  // namespace tavrel::ssh
