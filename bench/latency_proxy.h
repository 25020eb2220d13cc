/*
 * Accepts TCP connections on a loopback port picked by the kernel and relays each to a backend
 * port on loopback, late by a fixed time. One thread accepts; each client gets a thread that
 * connects upstream and carries one direction, plus a second for the way back, and each direction
 * queues chunks for a writer thread. The mutex guards the list of sockets, which the destructor
 * shuts down to wake blocked threads before it joins them and closes the descriptors.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace trevolin::bench {

// A TCP proxy on loopback that stands for a real network: every chunk waits `delay` in each
// direction, and a new connection waits one round trip (2 × delay) before it reaches the
// backend. Bytes pass through unchanged, so TLS and HTTP/2 go end to end.
class LatencyProxy {
 public:
  LatencyProxy(int backendPort, std::chrono::milliseconds delay)
      : backendPort_(backendPort), delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      throw std::runtime_error("the latency proxy cannot listen on loopback");
    }
    // Port 0 let the kernel choose, so the real port has to be read back before port() can report
    // it.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~LatencyProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // With the acceptor joined, no further client threads can appear, so threads_ can be walked
    // below without the lock.
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined outside the lock because connect() takes mutex_ to record its upstream socket.
    // Descriptors are closed only afterwards, so no thread can use a number that has been reused.
    for (auto& t : threads_) t.join();
    for (int fd : sockets_) ::close(fd);
    ::close(listener_);
  }
  LatencyProxy(const LatencyProxy&) = delete;
  LatencyProxy& operator=(const LatencyProxy&) = delete;

  int port() const { return port_; }
  // How many connections reached the backend through the proxy.
  int connections() const { return connections_.load(); }

 private:
  using Clock = std::chrono::steady_clock;

  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void acceptLoop() {
    for (;;) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0 || stopping_) {
        if (client >= 0) ::close(client);
        return;
      }
      std::lock_guard lock(mutex_);
      sockets_.push_back(client);
      threads_.emplace_back([this, client] { connect(client); });
    }
  }

  void connect(int client) {
    // With a 10 ms delay the backend sees the connection after 20 ms and the client's first bytes
    // no sooner than 30 ms, as pipe() adds its own 10.
    std::this_thread::sleep_for(2 * delay_);  // the handshake's round trip
    int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(backendPort_);
    int on = 1;
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    {
      std::lock_guard lock(mutex_);
      sockets_.push_back(upstream);
    }
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::shutdown(client, SHUT_RDWR);
      return;
    }
    ++connections_;
    // Each direction ends by itself: an end of stream one way is passed on as a half-close while
    // the other way may still carry data.
    std::thread back([this, upstream, client] { pipe(upstream, client); });
    pipe(client, upstream);
    back.join();
  }

  // Carries bytes from `from` to `to`, each chunk `delay_` late, in order.
  void pipe(int from, int to) {
    struct Chunk {
      Clock::time_point due;
      std::string bytes;  // empty: the end
    };
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Chunk> chunks;
    std::thread writer([&] {
      for (;;) {
        Chunk chunk;
        {
          std::unique_lock guard(lock);
          ready.wait(guard, [&] { return !chunks.empty(); });
          chunk = std::move(chunks.front());
          chunks.pop_front();
        }
        // Waiting for a due time rather than sleeping `delay_` per chunk keeps the spacing: with
        // 20 ms, chunks read at 0 and 5 ms leave at 20 and 25, not 20 and 40.
        std::this_thread::sleep_until(chunk.due);
        if (chunk.bytes.empty()) {
          ::shutdown(to, SHUT_WR);
          return;
        }
        std::size_t sent = 0;
        while (sent < chunk.bytes.size()) {
          ssize_t n =
              ::send(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) return;
          sent += static_cast<std::size_t>(n);
        }
      }
    });
    char buffer[65536];
    for (;;) {
      ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
      std::lock_guard guard(lock);
      // A receive error is queued as the end too, so the writer gets an empty chunk whichever way
      // the loop stops.
      chunks.push_back({Clock::now() + delay_, n > 0 ? std::string(buffer, n) : std::string()});
      ready.notify_one();
      if (n <= 0) break;
    }
    writer.join();
  }

  int backendPort_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
};

}  // namespace trevolin::bench
