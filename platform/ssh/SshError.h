// The one exception type of the SSH tunnel. Its message is a short English
// sentence fit to show to the user; it never contains a password.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrel::ssh {

// What went wrong, for callers that react differently (the logon form offers
// to retry a refused host key, for example) and for tests.
enum class SshErrorKind {
  Settings,           // incomplete or impossible tunnel settings
  Unreachable,        // no SSH connection to host:port (refused, no route, time-out)
  HostKeyUnknown,     // the server's key is not known and was not accepted
  HostKeyChanged,     // the server's key differs from the stored one and was not accepted
  HostKeyStore,       // the known_hosts file cannot be read or written
  Authentication,     // user name or password not accepted
  ForwardingRefused,  // the server does not forward to the destination
  LocalPortInUse,     // no free local port found
  Failed,             // any other failure of the SSH connection or the tunnel
};

class SshError : public std::runtime_error {
 public:
  SshError(SshErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  SshErrorKind Kind() const noexcept { return kind_; }

 private:
  SshErrorKind kind_;
};

}  // namespace tavrel::ssh
