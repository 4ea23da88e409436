#include "platform/ssh/LocalPort.h"

#include "platform/ssh/SshError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::ssh {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(std::exchange(other.fd_, -1));
  return *this;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// A listening socket on 127.0.0.1:port, or an empty one when the port is in use.
UniqueFd TryListen(unsigned port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  // Lets the port be reused while old connections of an earlier tunnel sit in
  // TIME_WAIT; a port someone listens on still fails to bind.
  int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  if (::listen(fd.Get(), SOMAXCONN) != 0) return {};
  return fd;
}

}  // namespace

LocalListener ListenOnFreeLocalPort(unsigned first, unsigned tries) {
  unsigned inUse = 0;
  for (unsigned port = first; port <= 65535 && inUse < tries; ++port) {
    if (port == 0) {
      ++inUse;
      continue;
    }
    if (UniqueFd fd = TryListen(port)) return {std::move(fd), port};
    ++inUse;
  }
  throw SshError(SshErrorKind::LocalPortInUse, kNoFreeLocalPortMessage);
}

}  // namespace tavrel::ssh
