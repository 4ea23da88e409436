// The SSH tunnel of one logon: password logon to an SSH server whose host key
// is checked against the known_hosts file "known_hosts" in the application-data
// folder "Tavrel", and a local port on 127.0.0.1 forwarded to RemotePort of
// the SSH host itself (the database server as the SSH host sees it).
//
// Host, Port, User and Password are set by the logon option's AssignTo.
// LocalPort starts at 4217; each Open searches from it for a free port and
// keeps the port found, so the next tunnel of the run starts there.
//
// Unknown or changed host keys: the host-key callback decides (the window
// asks the user); without one, as for command-line and INI logons, such a
// key is refused and Open fails with the tunnel's message.
//
// Owned by TDBLogon; Open and Close on the main thread. Errors: Open throws
// ESSHConnectionError with the tunnel's message (never a password); "Cannot
// create \"<folder>\"" when the folder of the key store cannot be made.
#pragma once

#include "app/UException.h"
#include "app/UObject.h"
#include "platform/ssh/HostKey.h"
#include "platform/ssh/SshError.h"

#include <memory>
#include <string>

namespace tavrel {

namespace ssh {
class SshTunnel;
}

// A failed Open: the tunnel's message, and what went wrong for callers that
// react differently (the window offers to trust a refused host key).
class ESSHConnectionError : public Exception {
public:
  ESSHConnectionError(ssh::SshErrorKind kind, const std::string& message) : Exception(message), FKind(kind) {}
  ssh::SshErrorKind Kind() const noexcept { return FKind; }

private:
  ssh::SshErrorKind FKind;
};

class TSSHConnection : public TObject {
public:
  TSSHConnection();
  ~TSSHConnection() override;  // closes

  std::string Host;
  int Port = 22;
  std::string User;
  // Always "Password": the only authentication offered.
  std::string AuthenticationKind = "Password";
  std::string Password;
  int LocalPort = 4217;
  int RemotePort = 0;

  // Closes any previous tunnel, then connects, logs on and starts forwarding
  // 127.0.0.1:LocalPort to RemotePort of Host. LocalPort becomes the port found.
  void Open();
  // Stops forwarding and disconnects; nothing happens when not open.
  void Close();
  // True while the tunnel is open (false after a lost SSH connection too).
  bool IsConnected() const;

  // The decision about unknown or changed host keys (empty: refuse them).
  void SetHostKeyCallback(ssh::HostKeyCallback callback) { FOnHostKey = std::move(callback); }
  // GetAppDataFolder("Tavrel") + "known_hosts" (the folder is created).
  static std::string KnownHostsFile();

private:
  std::unique_ptr<ssh::SshTunnel> FTunnel;
  ssh::HostKeyCallback FOnHostKey;
};

}  // namespace tavrel
