// The SSH tunnel against the private sshd: logon, host-key handling, the
// forwarded connections (to the private MariaDB and to a small server of the
// test's own on 127.0.0.1), and the errors a user meets.
#include "platform/ssh/HostKey.h"
#include "platform/ssh/LocalPort.h"
#include "platform/ssh/SshError.h"
#include "platform/ssh/SshTunnel.h"

#include "PortBlocker.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace tavrel::ssh {
namespace {

using namespace std::chrono_literals;

// A key the server does not have, to stand in for a changed key.
constexpr const char* kOtherKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFkL+RaEqR+ixTI/MS2vcKNTw7PH0aYoXLf+Gaw6zAsx";

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which the
// known_hosts comparisons then see as "no content".
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls every 10 ms until the limit, then checks once more, so a condition that turned true during
// the last sleep still counts. With a limit of 100 ms that is about ten polls plus the final one.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// A connected client socket to 127.0.0.1:port whose reads give up after 20 s.
int ConnectTo(unsigned port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // 20 seconds and 0 microseconds, set for both reads and writes, so a stalled tunnel makes
  // ReadSome or ReadToEnd return short instead of hanging the test.
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the socket is closed and -1 returned; every caller asserts fd >= 0 before using it.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of a SIGPIPE that would end the whole test program.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes; fewer when the peer closes or the read times out.
std::string ReadSome(int fd, size_t size) {
  // Presized, then cut back to what arrived. Asking for 4 bytes when the peer closes after 2 gives
  // a 2-byte string, which callers catch by comparing sizes.
  std::string data(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, data.data() + done, size - done, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

// Reads until the peer closes; `closed` tells whether it did (not a time-out).
std::string ReadToEnd(int fd, bool& closed) {
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      // recv gives 0 only on an orderly close; a read time-out from SO_RCVTIMEO or any other error
      // returns -1, so closed stays false then.
      closed = n == 0;
      return data;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

// A destination server of the test's own on 127.0.0.1: echoes what it gets
// until the client's end, or greets and closes at once.
class TestServer {
 public:
  // Echo sends everything back. GreetAndClose writes "bye\n" and closes. Silent reads and drops
  // data, never writing a byte.
  enum class Mode { Echo, GreetAndClose, Silent };

  explicit TestServer(Mode mode) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Binding port 0 lets the kernel pick a free port; getsockname then reads back which one it
    // chose.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("test server cannot listen");
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ and port_ are set, because the thread uses both.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~TestServer() {
    // The acceptor is stopped and joined first, so workers_ can no longer grow. Each worker ends
    // only when its client closes or its 20 s read time-out passes, so destruction can wait that
    // long.
    stop_ = true;
    acceptor_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (auto& worker : workers_) worker.join();
  }

  unsigned Port() const { return port_; }
  // Counts connections whose client ended orderly (recv of 0), in Echo and Silent modes.
  // GreetAndClose connections are never counted.
  int EndsSeen() const { return endsSeen_.load(); }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms poll time-out makes the loop recheck stop_ at least that often, so the
      // destructor's join does not wait on a blocking accept.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Gives every accepted connection a 20 s read limit, so its worker ends even if the client
      // never closes, and the destructor can join it.
      timeval limit{20, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  void Serve(int fd) {
    if (mode_ == Mode::GreetAndClose) {
      SendAll(fd, "bye\n");
      ::close(fd);
      return;
    }
    char buffer[65536];
    for (;;) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // The end is counted before the break; an error or time-out ends the connection without
      // counting.
      if (n == 0) ++endsSeen_;
      if (n <= 0) break;
      if (mode_ == Mode::Echo && !SendAll(fd, std::string(buffer, static_cast<size_t>(n)))) break;
    }
    ::close(fd);
  }

  Mode mode_;
  int listener_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> endsSeen_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

class SshTunnelTest : public ::testing::Test {
 protected:
  // Without the sshd password, its host key file or a listening sshd, the test is skipped, or
  // fails in CI. Each test gets a freshly emptied folder named after it, so no test sees another's
  // known_hosts.
  void SetUp() override {
    if (ssh_.Password.empty() || ssh_.HostKeyFile.empty() || !std::filesystem::exists(ssh_.HostKeyFile) ||
        !test::CanConnect(ssh_.Port))
      TAVREL_MISSING("the private sshd (fixture sshd) on 127.0.0.1:" + std::to_string(ssh_.Port));
    dir_ = tavrel::test::ScratchDir(std::string("ssh-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    knownHosts_ = dir_ / "Tavrel" / "known_hosts";
  }

  // The server's key as "type base64", read from the fixture's public key.
  std::string ServerKey() const {
    std::istringstream in(ReadFile(ssh_.HostKeyFile));
    std::string type, base64;
    in >> type >> base64;
    return type + " " + base64;
  }

  std::string KnownName() const { return "[" + ssh_.Host + "]:" + std::to_string(ssh_.Port); }

  void SeedKnownHosts(const std::string& key) const {
    std::filesystem::create_directories(knownHosts_.parent_path());
    // Writes an unrelated host first, so tests can check that only this server's line is matched
    // or rewritten. The ofstream truncates any earlier content.
    std::ofstream(knownHosts_) << "other.example " << kOtherKey << "\n" << KnownName() << " " << key << "\n";
  }

  // DestinationPort is the port the sshd connects to on its side. Tests that expect failure before
  // forwarding pass 1, which is never reached.
  TunnelSettings Settings(unsigned destinationPort) const {
    TunnelSettings settings;
    settings.Host = ssh_.Host;
    settings.Port = ssh_.Port;
    settings.User = ssh_.User;
    settings.Password = ssh_.Password;
    settings.KnownHostsFile = knownHosts_;
    settings.DestinationPort = destinationPort;
    return settings;
  }

  // Opens expecting failure; returns the error.
  SshError OpenFails(SshTunnel& tunnel, const TunnelSettings& settings, const HostKeyCallback& onKey = {}) {
    // Only SshError is caught; any other exception escapes and fails the test. If Open succeeds,
    // the failure is recorded and an SshError of kind Failed with empty text is returned, so the
    // caller's checks still run.
    try {
      tunnel.Open(settings, onKey);
    } catch (const SshError& e) {
      // A failed Open must not leave the tunnel open.
      EXPECT_FALSE(tunnel.IsOpen());
      return e;
    }
    ADD_FAILURE() << "Open succeeded";
    return SshError(SshErrorKind::Failed, "");
  }

  std::string ServerFingerprint() const {
    // The path is single-quoted so spaces survive the shell. ssh-keygen prints "bits fingerprint
    // comment (type)", so the second token is the "SHA256:..." fingerprint. popen failure gives an
    // empty result.
    std::string command = "ssh-keygen -l -E sha256 -f '" + ssh_.HostKeyFile.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char line[512] = {};
    // Only the first line is read, at most 511 characters.
    std::string text = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    std::istringstream in(text);
    std::string bits, fingerprint;
    in >> bits >> fingerprint;
    return fingerprint;
  }

  tavrel::test::SshParams ssh_;
  std::filesystem::path dir_;
  std::filesystem::path knownHosts_;
};

TEST_F(SshTunnelTest, LogsOnAndReachesMariaDbThroughTheTunnel) {
  tavrel::test::MysqlParams mysql;
  if (!test::CanConnect(mysql.Port)) TAVREL_MISSING("the private MariaDB (fixture mysql)");
  SeedKnownHosts(ServerKey());
  // This snapshot proves that opening with a key already known leaves the file byte for byte
  // unchanged.
  std::string before = ReadFile(knownHosts_);
  SshTunnel tunnel;
  tunnel.Open(Settings(mysql.Port));
  ASSERT_TRUE(tunnel.IsOpen());
  // The chosen local port must lie in kFirstLocalPort up to kFirstLocalPort + kLocalPortTries - 1.
  EXPECT_GE(tunnel.LocalPort(), kFirstLocalPort);
  EXPECT_LT(tunnel.LocalPort(), kFirstLocalPort + kLocalPortTries);
  EXPECT_EQ(ReadFile(knownHosts_), before) << "a known key must not be stored again";

  int fd = ConnectTo(tunnel.LocalPort());
  ASSERT_GE(fd, 0);
  // The server speaks first: a packet with sequence 0 holding protocol 10 and
  // the server version as a NUL-ended text.
  std::string header = ReadSome(fd, 4);
  ASSERT_EQ(header.size(), 4u);
  // The first three header bytes are the payload length, least significant first: bytes 0x4A 0x00
  // 0x00 give 74. Byte 3 is the sequence number.
  size_t length = static_cast<unsigned char>(header[0]) | static_cast<unsigned char>(header[1]) << 8 |
                  static_cast<unsigned char>(header[2]) << 16;
  EXPECT_EQ(header[3], 0);
  std::string payload = ReadSome(fd, length);
  ::close(fd);
  ASSERT_EQ(payload.size(), length);
  ASSERT_EQ(payload[0], 10) << "not a handshake packet: " << payload;
  // c_str() stops at the first NUL, so this is the version text alone.
  std::string version = payload.c_str() + 1;
  // "10.11.6-MariaDB-0+deb12u1" and the like.
  EXPECT_TRUE(!version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) &&
              std::count(version.begin(), version.end(), '.') >= 2 && version.find("MariaDB") != std::string::npos)
      << version;

  // Saved before Close, which must stop the listener but keep LocalPort reporting this value.
  unsigned port = tunnel.LocalPort();
  tunnel.Close();
  EXPECT_FALSE(tunnel.IsOpen());
  EXPECT_FALSE(test::CanConnect(port)) << "the local port must be closed with the tunnel";
  EXPECT_EQ(tunnel.LocalPort(), port) << "the port found is kept for the next search";
}

TEST_F(SshTunnelTest, CarriesTwoSimultaneousConnections) {
  TestServer echo(TestServer::Mode::Echo);
  SeedKnownHosts(ServerKey());
  SshTunnel tunnel;
  tunnel.Open(Settings(echo.Port()));

  // Both connections exist before any traffic. One ping round trip on each proves that both
  // channels work before they are counted.
  int fds[2] = {ConnectTo(tunnel.LocalPort()), ConnectTo(tunnel.LocalPort())};
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);
  for (int fd : fds) {
    ASSERT_TRUE(SendAll(fd, "ping"));
    EXPECT_EQ(ReadSome(fd, 4), "ping");
  }
  EXPECT_EQ(tunnel.ConnectionCount(), 2u);

  // Both at once, each more than the channel window and the tunnel's buffers,
  // in both directions; the client's end travels through and comes back as the
  // server's end.
  std::string sent[2], received[2];
  bool closed[2] = {false, false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // The sizes differ by 17 bytes, and the pattern depends on i and changes every 2048 bytes (k
    // >> 11). Swapped, shifted or truncated streams therefore show. For k = 2048 and i = 0 the
    // value is 14336 ^ 1, whose low byte is 1.
    sent[i].resize(3 * 1024 * 1024 + 17 * i);
    for (size_t k = 0; k < sent[i].size(); ++k) sent[i][k] = static_cast<char>((k * (7 + i)) ^ (k >> 11));
    // Writing and reading run on separate threads. Writing 3 MiB while nobody reads the echo would
    // fill every buffer and stall. After all data, SHUT_WR sends the client's end, the echo server
    // counts it and closes, and the reader then sees an orderly close.
    threads.emplace_back([&, i] {
      SendAll(fds[i], sent[i]);
      ::shutdown(fds[i], SHUT_WR);
    });
    // Each reader writes only its own received[i] and closed[i], and they are read only after
    // every join.
    threads.emplace_back([&, i] { received[i] = ReadToEnd(fds[i], closed[i]); });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(closed[i]) << "connection " << i << " did not end";
    EXPECT_EQ(received[i].size(), sent[i].size()) << "connection " << i;
    // Compared inside EXPECT_TRUE so a mismatch does not print megabytes of data.
    EXPECT_TRUE(received[i] == sent[i]) << "connection " << i << " corrupted its data";
    ::close(fds[i]);
  }
  EXPECT_EQ(echo.EndsSeen(), 2);
  // Connections leave the count asynchronously after both ends close, hence the wait.
  EXPECT_TRUE(WaitFor([&] { return tunnel.ConnectionCount() == 0; }));
  EXPECT_TRUE(tunnel.IsOpen());
  EXPECT_EQ(tunnel.LastError(), "");
}

TEST_F(SshTunnelTest, RemoteCloseClosesTheLocalSocket) {
  TestServer greeter(TestServer::Mode::GreetAndClose);
  SeedKnownHosts(ServerKey());
  SshTunnel tunnel;
  tunnel.Open(Settings(greeter.Port()));
  int fd = ConnectTo(tunnel.LocalPort());
  ASSERT_GE(fd, 0);
  bool closed = false;
  // The server closes right after its greeting; the read must end with exactly "bye\n" and an
  // orderly close, not the 20 s time-out.
  EXPECT_EQ(ReadToEnd(fd, closed), "bye\n");
  EXPECT_TRUE(closed) << "the local socket must see the remote end's close";
  ::close(fd);
  EXPECT_TRUE(WaitFor([&] { return tunnel.ConnectionCount() == 0; }));
  EXPECT_TRUE(tunnel.IsOpen());
}

TEST_F(SshTunnelTest, LocalCloseReachesTheRemoteEnd) {
  TestServer echo(TestServer::Mode::Echo);
  SeedKnownHosts(ServerKey());
  SshTunnel tunnel;
  tunnel.Open(Settings(echo.Port()));
  int fd = ConnectTo(tunnel.LocalPort());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "hello"));
  EXPECT_EQ(ReadSome(fd, 5), "hello");
  // Zero before the local close, so the later count of 1 is caused by that close alone.
  EXPECT_EQ(echo.EndsSeen(), 0);
  ::close(fd);
  EXPECT_TRUE(WaitFor([&] { return echo.EndsSeen() == 1; })) << "the remote end never saw the close";
  EXPECT_TRUE(WaitFor([&] { return tunnel.ConnectionCount() == 0; }));
}

// Loopback TCP sockets of the machine as (inode, local port, remote port).
struct TcpSocket {
  // Kept as text, as /proc prints it, to compare with the "socket:[inode]" fd link names.
  std::string Inode;
  unsigned LocalPort = 0, RemotePort = 0;
};

// Reads every line of the IPv4 table; addresses are not filtered. Addresses look like
// "0100007F:7DDE", and the hex after the colon is the port: 0x7DDE is 32222.
std::vector<TcpSocket> LoopbackTcpSockets() {
  std::vector<TcpSocket> sockets;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // Skips lines whose address fields are too short to hold "address:port", such as a blank last
    // line.
    if (local.size() < 6 || remote.size() < 6) continue;
    sockets.push_back({inode, static_cast<unsigned>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)),
                       static_cast<unsigned>(std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16))});
  }
  return sockets;
}

// The processes that hold a socket with inode `inode`, from /proc.
std::vector<pid_t> SocketHolders(const std::string& inode) {
  std::vector<pid_t> holders;
  const std::string target = "socket:[" + inode + "]";
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    std::string name = process.path().filename().string();
    // Only numeric entries are processes. The error_code overloads skip processes that exit
    // meanwhile or whose fd folder cannot be read, instead of throwing.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ec)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(fd.path(), linkError).string() == target) {
        holders.push_back(static_cast<pid_t>(std::stol(name)));
        // One match is enough; each process is listed once.
        break;
      }
    }
  }
  return holders;
}

// The sshd processes serving this test process's SSH connections: the server
// ends of the connections whose client end this process holds.
std::vector<pid_t> OurSshdProcesses(unsigned sshPort) {
  std::vector<pid_t> result;
  std::vector<TcpSocket> sockets = LoopbackTcpSockets();
  std::vector<pid_t> self = {::getpid()};
  for (const TcpSocket& client : sockets) {
    // Only client sockets held by this process alone count, so a socket shared with another
    // process is skipped. The server side is matched by ports alone: local port is the sshd port
    // and remote port is the client's local port.
    if (client.RemotePort != sshPort || SocketHolders(client.Inode) != self) continue;
    for (const TcpSocket& server : sockets)
      if (server.LocalPort == sshPort && server.RemotePort == client.LocalPort)
        for (pid_t pid : SocketHolders(server.Inode)) result.push_back(pid);
  }
  return result;
}

TEST_F(SshTunnelTest, LostSshConnectionClosesTheTunnel) {
  TestServer echo(TestServer::Mode::Echo);
  SeedKnownHosts(ServerKey());
  SshTunnel tunnel;
  tunnel.Open(Settings(echo.Port()));
  int fd = ConnectTo(tunnel.LocalPort());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "x"));
  EXPECT_EQ(ReadSome(fd, 1), "x");
  // Ends this tunnel's SSH connection from the server side, as a restarted
  // or crashed server would, leaving other clients of the sshd alone.
  std::vector<pid_t> serving = OurSshdProcesses(ssh_.Port);
  // Happens when the fd folders of the sshd processes cannot be read, for example when they run as
  // another user.
  if (serving.empty()) GTEST_SKIP() << "cannot find the sshd processes of the connection";
  // Only EPERM skips; other kill errors, such as a process already gone, are ignored.
  for (pid_t pid : serving)
    if (::kill(pid, SIGTERM) != 0 && errno == EPERM) GTEST_SKIP() << "no right to end the sshd processes";

  bool closed = false;
  // The forwarded connection must end with no further data and an orderly close, not a time-out.
  EXPECT_EQ(ReadToEnd(fd, closed), "");
  EXPECT_TRUE(closed) << "the forwarded connection must end with the SSH connection";
  ::close(fd);
  // The tunnel notices the loss asynchronously. Afterwards it must report it, stop listening, and
  // still accept a Close.
  EXPECT_TRUE(WaitFor([&] { return !tunnel.IsOpen(); }));
  EXPECT_NE(tunnel.LastError().find("was lost"), std::string::npos) << tunnel.LastError();
  EXPECT_FALSE(test::CanConnect(tunnel.LocalPort())) << "a broken tunnel must stop listening";
  tunnel.Close();
}

TEST_F(SshTunnelTest, CloseEndsOpenConnectionsOnBothSides) {
  TestServer echo(TestServer::Mode::Echo);
  SeedKnownHosts(ServerKey());
  SshTunnel tunnel;
  tunnel.Open(Settings(echo.Port()));
  int fd = ConnectTo(tunnel.LocalPort());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "open"));
  EXPECT_EQ(ReadSome(fd, 4), "open");
  tunnel.Close();
  EXPECT_FALSE(tunnel.IsOpen());
  // Zero right after Close returns, not eventually.
  EXPECT_EQ(tunnel.ConnectionCount(), 0u);
  bool closed = false;
  EXPECT_EQ(ReadToEnd(fd, closed), "");
  EXPECT_TRUE(closed) << "the local connection must end with the tunnel";
  ::close(fd);
  EXPECT_TRUE(WaitFor([&] { return echo.EndsSeen() == 1; })) << "the remote connection must end with the tunnel";
}

TEST_F(SshTunnelTest, UnusedTrialChannelIsClosedAndLaterConnectionsWork) {
  TestServer echo(TestServer::Mode::Echo);
  SeedKnownHosts(ServerKey());
  TunnelSettings settings = Settings(echo.Port());
  // With 100 ms, Open's own connection to the destination is ended soon. The echo server sees it
  // as the first end before any client connects, and the real connection is the second end.
  settings.TrialChannelKeep = 100ms;
  SshTunnel tunnel;
  tunnel.Open(settings);
  EXPECT_TRUE(WaitFor([&] { return echo.EndsSeen() == 1; })) << "the unused trial channel stayed open";
  int fd = ConnectTo(tunnel.LocalPort());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "late"));
  EXPECT_EQ(ReadSome(fd, 4), "late");
  ::close(fd);
  EXPECT_TRUE(WaitFor([&] { return echo.EndsSeen() == 2; }));
}

TEST_F(SshTunnelTest, WrongPasswordIsRefusedWithoutRevealingIt) {
  SeedKnownHosts(ServerKey());
  // Port 1 is never reached because logon fails first.
  TunnelSettings settings = Settings(1);
  settings.Password = "wrong-Secret-4711";
  SshTunnel tunnel;
  SshError error = OpenFails(tunnel, settings);
  EXPECT_EQ(error.Kind(), SshErrorKind::Authentication) << error.what();
  std::string text = error.what();
  EXPECT_NE(text.find("\"" + ssh_.User + "\""), std::string::npos) << text;
  EXPECT_EQ(text.find("wrong-Secret-4711"), std::string::npos) << text;
  // SetUp guarantees a non-empty password, so this search is meaningful.
  EXPECT_EQ(text.find(ssh_.Password), std::string::npos) << text;
}

TEST_F(SshTunnelTest, UnknownKeyIsRefusedWithoutACallback) {
  SshTunnel tunnel;
  // Nothing was seeded, so known_hosts does not exist and the key is unknown. The error text must
  // carry the fingerprint exactly as ssh-keygen prints it.
  SshError error = OpenFails(tunnel, Settings(1));
  EXPECT_EQ(error.Kind(), SshErrorKind::HostKeyUnknown) << error.what();
  EXPECT_NE(std::string(error.what()).find(ServerFingerprint()), std::string::npos) << error.what();
  EXPECT_FALSE(std::filesystem::exists(knownHosts_)) << "a refused key must not be stored";
}

TEST_F(SshTunnelTest, UnknownKeyAcceptedByTheCallbackIsStored) {
  TestServer echo(TestServer::Mode::Echo);
  std::vector<HostKeyInfo> asked;
  auto accept = [&](const HostKeyInfo& key) {
    asked.push_back(key);
    return HostKeyDecision::AcceptAndStore;
  };
  SshTunnel tunnel;
  // Exactly one question is expected for a single Open.
  tunnel.Open(Settings(echo.Port()), accept);
  ASSERT_EQ(asked.size(), 1u);
  const HostKeyInfo& key = asked[0];
  EXPECT_EQ(key.Status, HostKeyStatus::Unknown);
  EXPECT_EQ(key.Host, ssh_.Host);
  EXPECT_EQ(key.KnownHostsName, KnownName());
  EXPECT_EQ(key.KeyType, "ssh-ed25519");
  EXPECT_EQ(key.Bits, 256);
  EXPECT_EQ(key.Fingerprint, ServerFingerprint()) << "rendered as OpenSSH renders it";
  EXPECT_EQ(HostKeyPromptText(key),
            "The authenticity of server can not be verified.\r\nFingerprint for the key received from server: " +
                ServerFingerprint() + ".\r\nKey length: 256 bits.\r\nAre you sure you want to continue connecting?");

  // Exactly one line, because nothing was seeded. Its Tavrel folder was not created by the test
  // either, so Open has to create both.
  EXPECT_EQ(ReadFile(knownHosts_), KnownName() + " " + ServerKey() + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(knownHosts_.c_str(), &st), 0);
  // Only permission bits are compared: owner read and write, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Known now: a logon without any callback passes.
  tunnel.Close();
  tunnel.Open(Settings(echo.Port()));
  EXPECT_TRUE(tunnel.IsOpen());
}

TEST_F(SshTunnelTest, ChangedKeyIsRefusedUnlessReplacedExplicitly) {
  TestServer echo(TestServer::Mode::Echo);
  // The other key is seeded under this server's own name, so the received key counts as changed.
  SeedKnownHosts(kOtherKey);
  const std::string seeded = ReadFile(knownHosts_);
  SshTunnel tunnel;

  SshError refused = OpenFails(tunnel, Settings(echo.Port()));
  EXPECT_EQ(refused.Kind(), SshErrorKind::HostKeyChanged);
  EXPECT_NE(std::string(refused.what()).find("has changed"), std::string::npos) << refused.what();

  // A callback that accepts unknown keys does not accept a changed one.
  std::vector<HostKeyStatus> seen;
  // The callback is still asked, and is told the key changed, but AcceptAndStore does not replace
  // a changed key.
  SshError stillRefused = OpenFails(tunnel, Settings(echo.Port()), [&](const HostKeyInfo& key) {
    seen.push_back(key.Status);
    return HostKeyDecision::AcceptAndStore;
  });
  EXPECT_EQ(stillRefused.Kind(), SshErrorKind::HostKeyChanged);
  EXPECT_EQ(seen, std::vector<HostKeyStatus>{HostKeyStatus::Changed});
  EXPECT_EQ(ReadFile(knownHosts_), seeded) << "a refused key must leave the file alone";

  tunnel.Open(Settings(echo.Port()), [](const HostKeyInfo&) { return HostKeyDecision::ReplaceChangedKey; });
  EXPECT_TRUE(tunnel.IsOpen());
  // Only this server's line is replaced; the unrelated host stays first and unchanged.
  EXPECT_EQ(ReadFile(knownHosts_),
            std::string("other.example ") + kOtherKey + "\n" + KnownName() + " " + ServerKey() + "\n");
}

TEST_F(SshTunnelTest, ClearErrorsForUnreachableHostAndRefusedForwarding) {
  // Nothing listens on a port that is only bound.
  unsigned closedPort = test::FindFreePortRange(1);
  test::PortBlocker bound(closedPort, 1, /*listen=*/false);

  SeedKnownHosts(ServerKey());
  // The destination does not matter here; the SSH connection itself fails first.
  TunnelSettings unreachable = Settings(3306);
  unreachable.Port = closedPort;
  SshTunnel tunnel;
  SshError noServer = OpenFails(tunnel, unreachable);
  EXPECT_EQ(noServer.Kind(), SshErrorKind::Unreachable);
  EXPECT_NE(std::string(noServer.what()).find("127.0.0.1:" + std::to_string(closedPort)), std::string::npos)
      << noServer.what();

  SshError noForward = OpenFails(tunnel, Settings(closedPort));
  EXPECT_EQ(noForward.Kind(), SshErrorKind::ForwardingRefused);
  EXPECT_NE(std::string(noForward.what()).find("refused to forward connections to 127.0.0.1:" +
                                               std::to_string(closedPort)),
            std::string::npos)
      << noForward.what();
}

TEST_F(SshTunnelTest, ServerThatNeverAnswersTimesOut) {
  // Used as the SSH server: it accepts TCP but never sends an SSH greeting, so only the 1 s
  // Timeout can end Open.
  TestServer silent(TestServer::Mode::Silent);
  SeedKnownHosts(ServerKey());
  TunnelSettings settings = Settings(3306);
  settings.Port = silent.Port();
  settings.Timeout = 1s;
  SshTunnel tunnel;
  auto start = std::chrono::steady_clock::now();
  SshError error = OpenFails(tunnel, settings);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error.Kind(), SshErrorKind::Unreachable) << error.what();
  EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + std::to_string(silent.Port())), std::string::npos)
      << error.what();
  EXPECT_LT(took, 10s) << "the time-out was not applied";
}

TEST_F(SshTunnelTest, PortSearchSkipsNineteenBusyPortsAndFailsOnTwenty) {
  TestServer echo(TestServer::Mode::Echo);
  SeedKnownHosts(ServerKey());
  // 21 ports are found free. 19 busy ones push the tunnel to first + 19, the 20th try. With 20
  // busy the search fails even though first + 20 is free, so exactly 20 ports are tried.
  unsigned first = test::FindFreePortRange(21);
  TunnelSettings settings = Settings(echo.Port());
  settings.FirstLocalPort = first;
  SshTunnel tunnel;
  {
    test::PortBlocker busy(first, 19);
    tunnel.Open(settings);
    EXPECT_EQ(tunnel.LocalPort(), first + 19);
    int fd = ConnectTo(tunnel.LocalPort());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "ok"));
    EXPECT_EQ(ReadSome(fd, 2), "ok");
    ::close(fd);
    tunnel.Close();
  }
  test::PortBlocker busy(first, 20);
  SshError error = OpenFails(tunnel, settings);
  EXPECT_EQ(error.Kind(), SshErrorKind::LocalPortInUse);
  EXPECT_STREQ(error.what(), "Can not use SSH tunneling: bing listen port error.");
}

}  // namespace
}  // namespace tavrel::ssh
