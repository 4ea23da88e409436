#include "db/USSHConnection.h"

#include "app/UException.h"
#include "app/USettings.h"
#include "platform/ssh/SshError.h"
#include "platform/ssh/SshTunnel.h"

namespace tavrel {

TSSHConnection::TSSHConnection() : FTunnel(std::make_unique<ssh::SshTunnel>()) {}

TSSHConnection::~TSSHConnection() { Close(); }

std::string TSSHConnection::KnownHostsFile() { return GetAppDataFolder(kProductName) + "known_hosts"; }

void TSSHConnection::Open() {
  FTunnel->Close();
  ssh::TunnelSettings settings;
  settings.Host = Host;
  settings.Port = Port > 0 ? static_cast<unsigned>(Port) : 22u;
  settings.User = User;
  settings.Password = Password;
  settings.KnownHostsFile = KnownHostsFile();
  // Empty: the SSH host itself, as seen from the SSH server.
  settings.DestinationHost.clear();
  settings.DestinationPort = RemotePort > 0 ? static_cast<unsigned>(RemotePort) : 0u;
  settings.FirstLocalPort = LocalPort > 0 ? static_cast<unsigned>(LocalPort) : ssh::kFirstLocalPort;
  settings.Timeout = std::chrono::seconds(15);
  try {
    FTunnel->Open(settings, FOnHostKey);
  } catch (const ssh::SshError& error) {
    throw ESSHConnectionError(error.Kind(), error.what());
  }
  LocalPort = static_cast<int>(FTunnel->LocalPort());
}

void TSSHConnection::Close() { FTunnel->Close(); }

bool TSSHConnection::IsConnected() const { return FTunnel->IsOpen(); }

}  // namespace tavrel
