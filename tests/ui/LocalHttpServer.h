// A small HTTP/1.1 server on 127.0.0.1 for the window tests: answers every
// request with the status and body it is given and keeps what it received
// (request line, headers and body). One connection at a time, on its own
// thread; stops when destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::test {

class TLocalHttpServer {
public:
  struct TRequest {
    std::string Head;  // request line and headers
    std::string Body;
  };

  TLocalHttpServer(int status, std::string body) : FStatus(status), FBody(std::move(body)) {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(FSocket, 8);
    socklen_t length = sizeof address;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }

  ~TLocalHttpServer() {
    FStop = true;
    FThread.join();
    ::close(FSocket);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/"; }

  std::vector<TRequest> Requests() {
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
  }

private:
  void Serve() {
    while (!FStop) {
      pollfd wait{FSocket, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const int client = ::accept(FSocket, nullptr, nullptr);
      if (client < 0) continue;
      Handle(client);
      ::close(client);
    }
  }

  void Handle(int client) {
    std::string data;
    char buffer[65536];
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
      pollfd wait{client, POLLIN, 0};
      if (::poll(&wait, 1, 5000) <= 0) return;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
      if (headEnd == std::string::npos) {
        headEnd = data.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        std::string lower = data.substr(0, headEnd);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t length = lower.find("content-length:");
        wanted = length == std::string::npos ? 0 : std::strtoul(lower.c_str() + length + 15, nullptr, 10);
        if (lower.find("expect: 100-continue") != std::string::npos)
          ::send(client, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
      }
      if (data.size() >= headEnd + 4 + wanted) break;
    }
    {
      std::lock_guard<std::mutex> lock(FLock);
      FRequests.push_back({data.substr(0, headEnd), data.substr(headEnd + 4)});
    }
    const std::string answer = "HTTP/1.1 " + std::to_string(FStatus) + " X\r\nContent-Type: text/html; charset=utf-8\r\n" +
                               "Content-Length: " + std::to_string(FBody.size()) + "\r\nConnection: close\r\n\r\n" + FBody;
    ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  int FStatus;
  std::string FBody;
  int FSocket = -1;
  unsigned short FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
  std::mutex FLock;
  std::vector<TRequest> FRequests;
};

}  // namespace tavrel::test
