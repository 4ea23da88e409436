// Settings a tunnel cannot work with fail before any connection is tried.
#include "platform/ssh/SshError.h"
#include "platform/ssh/SshTunnel.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavrel::ssh {
namespace {

// Each case starts from complete settings and breaks one field. Port 1 and the nonexistent
// known_hosts path are never used, since checking the settings comes before any connection.
TEST(TunnelSettings, IncompleteSettingsFailWithoutConnecting) {
  struct Case {
    const char* what;
    std::function<void(TunnelSettings&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"no host", [](TunnelSettings& s) { s.Host.clear(); }, "The SSH host is not set."},
      {"no user", [](TunnelSettings& s) { s.User.clear(); }, "The SSH user name is not set."},
      {"port 0", [](TunnelSettings& s) { s.Port = 0; }, "The SSH port 0 is not valid."},
      {"port too big", [](TunnelSettings& s) { s.Port = 65536; }, "The SSH port 65536 is not valid."},
      {"no destination port", [](TunnelSettings& s) { s.DestinationPort = 0; },
       "The port to tunnel to (0) is not valid."},
      {"no known hosts file", [](TunnelSettings& s) { s.KnownHostsFile.clear(); },
       "The known hosts file is not set."},
  };
  for (const Case& c : cases) {
    TunnelSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = 1;  // nothing is ever connected to
    settings.User = "someone";
    settings.Password = "secret";
    settings.KnownHostsFile = "/nonexistent/known_hosts";
    settings.DestinationPort = 3306;
    c.change(settings);
    SshTunnel tunnel;
    try {
      tunnel.Open(settings);
      ADD_FAILURE() << c.what << ": Open succeeded";
    } catch (const SshError& e) {
      EXPECT_EQ(e.Kind(), SshErrorKind::Settings) << c.what;
      // The message must match exactly, including the rejected value, as with 65536 or 0.
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    EXPECT_FALSE(tunnel.IsOpen()) << c.what;
    // 0 shows that no local port search happened and no port was kept.
    EXPECT_EQ(tunnel.LocalPort(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace tavrel::ssh
