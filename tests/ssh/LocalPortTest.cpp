// The free-port search: a port is in use when binding 127.0.0.1:port fails;
// the 20th port in use ends the search with the tunnel's error text.
#include "platform/ssh/LocalPort.h"
#include "platform/ssh/SshError.h"

#include "PortBlocker.h"

#include <gtest/gtest.h>

namespace tavrel::ssh {
namespace {

TEST(LocalPortSearch, TakesTheFirstPortWhenFree) {
  unsigned first = test::FindFreePortRange(1);
  LocalListener listener = ListenOnFreeLocalPort(first);
  EXPECT_EQ(listener.Port, first);
  EXPECT_TRUE(listener.Socket);
  EXPECT_TRUE(test::CanConnect(first)) << "the found port must be listening";
}

TEST(LocalPortSearch, NineteenBusyPortsAreSkipped) {
  unsigned first = test::FindFreePortRange(21);
  test::PortBlocker busy(first, 19);
  LocalListener listener = ListenOnFreeLocalPort(first);
  EXPECT_EQ(listener.Port, first + 19);
}

TEST(LocalPortSearch, TwentyBusyPortsFailWithTheTunnelMessage) {
  unsigned first = test::FindFreePortRange(21);
  test::PortBlocker busy(first, 20);
  try {
    ListenOnFreeLocalPort(first);
    FAIL() << "expected no free port";
  } catch (const SshError& e) {
    EXPECT_EQ(e.Kind(), SshErrorKind::LocalPortInUse);
    EXPECT_STREQ(e.what(), "Can not use SSH tunneling: bing listen port error.");
  }
}

TEST(LocalPortSearch, ABoundButNotListeningPortCountsAsInUse) {
  unsigned first = test::FindFreePortRange(2);
  test::PortBlocker busy(first, 1, /*listen=*/false);
  EXPECT_EQ(ListenOnFreeLocalPort(first).Port, first + 1);
}

}  // namespace
}  // namespace tavrel::ssh
