/*
 * Moves messages over a stream socket as raw struct bytes followed by a payload, optionally with a
 * descriptor beside them. The public functions are thin layers over two loops, one reading and one
 * writing, which try the socket without blocking and wait in await only when it is not ready. The
 * deadline is therefore looked at only while waiting: bytes that are ready still move after it has
 * passed. A timeout or close partway through can leave a message half moved, and nothing records
 * where it stopped, so the stream can't be resumed at a message boundary.
 */
#include "media/encoder_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace trevolin::media::wire {
namespace {

// Waits until `fd` can take (`events` POLLOUT) or give (POLLIN) more, or the deadline passes.
Io await(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired. The cap keeps the
      // value within an int; a longer wait just goes round the loop again.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Io::timedOut;
      timeout = left > 1000000 ? 1000000 : static_cast<int>(left);
    }
    pollfd watched{fd, events, 0};
    int ready = ::poll(&watched, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Io::closed;
    if (ready == 0) continue;  // the deadline is checked again above
    // Tested before any hang-up: a peer that wrote and then closed can give POLLIN and POLLHUP
    // together, and its last bytes must still be read.
    if (watched.revents & events) return Io::done;
    return Io::closed;  // hung up or failed, with nothing left to read
  }
}

// Closes every descriptor that came with `message`, but the first while `kept` wants one.
void takeDescriptors(msghdr& message, int* kept) {
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int descriptor = -1;
      // Copied bytewise because CMSG_DATA is not promised to be aligned for an int.
      std::memcpy(&descriptor, CMSG_DATA(part) + i * sizeof(int), sizeof descriptor);
      if (kept && *kept < 0) {
        *kept = descriptor;
      } else {
        ::close(descriptor);
      }
    }
  }
}

// Reads `size` bytes; the descriptors that come with them go to takeDescriptors.
Io readAll(int fd, uint8_t* into, std::size_t size, Clock::time_point deadline, int* kept) {
  while (size > 0) {
    iovec part{into, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got >= 0) takeDescriptors(message, kept);
    if (got > 0) {
      into += got;
      size -= static_cast<std::size_t>(got);
      continue;
    }
    // The size asked for is never zero here, so zero means the peer closed, even in the middle of
    // a message.
    if (got == 0) return Io::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::closed;
    if (Io waited = await(fd, POLLIN, deadline); waited != Io::done) return waited;
  }
  return Io::done;
}

// Writes the header and the payload, and `descriptor` beside the first byte when not -1.
Io sendWith(int fd, const Header& header, std::span<const uint8_t> payload, int descriptor,
            Clock::time_point deadline) {
  Header sent = header;
  // The length the caller put in the header is ignored; the payload's real size is what is sent.
  sent.length = payload.size();
  iovec parts[2] = {{&sent, sizeof sent},
                    {const_cast<uint8_t*>(payload.data()), payload.size()}};  // NOLINT: iovec
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  std::size_t first = 0;
  for (;;) {
    while (first < 2 && parts[first].iov_len == 0) ++first;
    if (first == 2) return Io::done;
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = 2 - first;
    // Rebuilt on each try, since a send that failed passed nothing on. After the first success it
    // is left out, or the peer would get a second copy.
    if (descriptor >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* part = CMSG_FIRSTHDR(&message);
      part->cmsg_level = SOL_SOCKET;
      part->cmsg_type = SCM_RIGHTS;
      part->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(part), &descriptor, sizeof descriptor);
    }
    ssize_t put = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::closed;
      if (Io waited = await(fd, POLLOUT, deadline); waited != Io::done) return waited;
      continue;
    }
    descriptor = -1;  // it went with the first byte
    auto left = static_cast<std::size_t>(put);
    // A send may stop anywhere. With a 24-byte header and 100 bytes of payload, 30 sent uses up
    // the header and 6 bytes of payload, and the next try starts at the seventh.
    for (std::size_t i = first; i < 2 && left > 0; ++i) {
      std::size_t taken = left < parts[i].iov_len ? left : parts[i].iov_len;
      parts[i].iov_base = static_cast<uint8_t*>(parts[i].iov_base) + taken;
      parts[i].iov_len -= taken;
      left -= taken;
    }
  }
}

}  // namespace

Io send(int fd, const Header& header, std::span<const uint8_t> payload,
        Clock::time_point deadline) {
  return sendWith(fd, header, payload, -1, deadline);
}

Io sendDescriptor(int fd, const Header& header, int descriptor, Clock::time_point deadline) {
  return sendWith(fd, header, {}, descriptor, deadline);
}

std::optional<Header> receive(int fd, Clock::time_point deadline, Io& io, int* descriptor) {
  // Must come before the read: takeDescriptors keeps a descriptor only while this is negative.
  if (descriptor) *descriptor = -1;
  Header header;
  io = readAll(fd, reinterpret_cast<uint8_t*>(&header), sizeof header, deadline, descriptor);
  if (io != Io::done) {
    // A descriptor may arrive with the first part of a header that never completes. It is closed
    // and reset to -1, so after a failure the caller has none to close.
    if (descriptor && *descriptor >= 0) ::close(std::exchange(*descriptor, -1));
    return std::nullopt;
  }
  return header;
}

Io readPayload(int fd, std::span<uint8_t> into, Clock::time_point deadline) {
  // Descriptors arriving with payload bytes are closed. An empty span returns done without
  // touching the socket.
  return readAll(fd, into.data(), into.size(), deadline, nullptr);
}

std::optional<std::string> receiveText(int fd, const Header& header, Clock::time_point deadline) {
  // Checked before allocating, as the length comes from the peer. A refused payload stays unread
  // in the socket, so the next bytes there are not a header.
  if (header.length > kMaxTextBytes) return std::nullopt;
  std::string text(header.length, '\0');
  if (readPayload(fd, {reinterpret_cast<uint8_t*>(text.data()), text.size()}, deadline) !=
      Io::done) {
    return std::nullopt;
  }
  return text;
}

}  // namespace trevolin::media::wire
