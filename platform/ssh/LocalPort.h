// The local end of a tunnel: a listening socket on 127.0.0.1 at the first
// port, from a starting port on, that can be bound.
#pragma once

#include <utility>

namespace tavrel::ssh {

// The first port a tunnel tries, and how many ports in use end the search.
inline constexpr unsigned kFirstLocalPort = 4217;
inline constexpr unsigned kLocalPortTries = 20;

// The message of a search that found only ports in use.
inline constexpr const char* kNoFreeLocalPortMessage = "Can not use SSH tunneling: bing listen port error.";

// Owns one file descriptor; closes it when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct LocalListener {
  UniqueFd Socket;  // non-blocking, listening, close-on-exec
  unsigned Port = 0;
};

// Binds and listens on 127.0.0.1, trying `first`, first + 1, ... A port counts
// as in use when binding or listening fails; after `tries` ports in use the
// search throws SshError(LocalPortInUse) with kNoFreeLocalPortMessage.
// Binding keeps the port: no other program can take it between the search
// and the tunnel's use of it.
LocalListener ListenOnFreeLocalPort(unsigned first = kFirstLocalPort, unsigned tries = kLocalPortTries);

}  // namespace tavrel::ssh
