// Test helpers around local ports: finding a run of free ports, keeping ports
// busy, and probing whether something listens.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace tavrel::ssh::test {

inline int BindLoopback(unsigned port, bool listenToo) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listenToo && ::listen(fd, 16) != 0)) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Keeps `count` ports from `first` on bound (and listening) until destroyed.
class PortBlocker {
 public:
  PortBlocker(unsigned first, unsigned count, bool listenToo = true) {
    for (unsigned port = first; port < first + count; ++port) {
      int fd = BindLoopback(port, listenToo);
      if (fd < 0) throw std::runtime_error("cannot block port " + std::to_string(port));
      fds_.push_back(fd);
    }
  }
  ~PortBlocker() {
    for (int fd : fds_) ::close(fd);
  }
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;

 private:
  std::vector<int> fds_;
};

// The first of `count` consecutive ports that are all free now, picked at
// random below the kernel's range for outgoing connections (32768 and up), so
// that neither parallel tests nor their client sockets take them meanwhile.
inline unsigned FindFreePortRange(unsigned count) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<unsigned> pick(20000, 31900);
  for (int attempt = 0; attempt < 50; ++attempt) {
    unsigned first = pick(random);
    bool free = true;
    for (unsigned port = first; free && port < first + count; ++port) {
      int fd = BindLoopback(port, true);
      free = fd >= 0;
      if (fd >= 0) ::close(fd);
    }
    if (free) return first;
  }
  throw std::runtime_error("no run of free ports found");
}

inline bool CanConnect(unsigned port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace tavrel::ssh::test
