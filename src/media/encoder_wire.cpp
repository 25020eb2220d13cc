#include "media/encoder_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

namespace trevolin::media::wire {
namespace {

// Waits until `fd` can take (`events` POLLOUT) or give (POLLIN) more, or the deadline passes.
Io await(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Io::timedOut;
      timeout = left > 1000000 ? 1000000 : static_cast<int>(left);
    }
    pollfd watched{fd, events, 0};
    int ready = ::poll(&watched, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Io::closed;
    if (ready == 0) continue;  // the deadline is checked again above
    if (watched.revents & events) return Io::done;
    return Io::closed;  // hung up or failed, with nothing left to read
  }
}

Io readAll(int fd, uint8_t* into, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    ssize_t got = ::recv(fd, into, size, MSG_DONTWAIT);
    if (got > 0) {
      into += got;
      size -= static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return Io::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::closed;
    if (Io waited = await(fd, POLLIN, deadline); waited != Io::done) return waited;
  }
  return Io::done;
}

}  // namespace

Io send(int fd, const Header& header, std::span<const uint8_t> payload,
        Clock::time_point deadline) {
  Header sent = header;
  sent.length = payload.size();
  iovec parts[2] = {{&sent, sizeof sent},
                    {const_cast<uint8_t*>(payload.data()), payload.size()}};  // NOLINT: iovec
  std::size_t first = 0;
  for (;;) {
    while (first < 2 && parts[first].iov_len == 0) ++first;
    if (first == 2) return Io::done;
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = 2 - first;
    ssize_t put = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::closed;
      if (Io waited = await(fd, POLLOUT, deadline); waited != Io::done) return waited;
      continue;
    }
    auto left = static_cast<std::size_t>(put);
    for (std::size_t i = first; i < 2 && left > 0; ++i) {
      std::size_t taken = left < parts[i].iov_len ? left : parts[i].iov_len;
      parts[i].iov_base = static_cast<uint8_t*>(parts[i].iov_base) + taken;
      parts[i].iov_len -= taken;
      left -= taken;
    }
  }
}

std::optional<Header> receive(int fd, Clock::time_point deadline, Io& io) {
  Header header;
  io = readAll(fd, reinterpret_cast<uint8_t*>(&header), sizeof header, deadline);
  if (io != Io::done) return std::nullopt;
  return header;
}

Io readPayload(int fd, std::span<uint8_t> into, Clock::time_point deadline) {
  return readAll(fd, into.data(), into.size(), deadline);
}

std::optional<std::string> receiveText(int fd, const Header& header, Clock::time_point deadline) {
  if (header.length > kMaxTextBytes) return std::nullopt;
  std::string text(header.length, '\0');
  if (readPayload(fd, {reinterpret_cast<uint8_t*>(text.data()), text.size()}, deadline) !=
      Io::done) {
    return std::nullopt;
  }
  return text;
}

}  // namespace trevolin::media::wire
