/*
 * Receives datagrams on a thread that sleeps in epoll on two descriptors, the socket and an
 * eventfd that interrupts the wait. A datagram read there goes through Accept: the filter may take
 * it, otherwise Queue copies it into a bounded queue and fires the callbacks, and readers collect
 * it with PopPacket. The queue is shared under the thread state's mutex, while the receive buffer
 * and the error count belong to the receive thread. Open has to succeed before Start does
 * anything.
 */
#include "net/udp_socket.h"

#include "platform/udp_io.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace lmvx {

namespace {
// Larger than the biggest UDP payload over IPv4 (65507 bytes), so a whole datagram fits in one
// receive.
constexpr size_t kReceiveBufferSize = 65536;

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}
}  // namespace

CUdpSocket::CUdpSocket() : buffer_(kReceiveBufferSize), receive_(platform::ReceiveDatagram) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  pollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (pollFd_ >= 0 && wakeFd_ >= 0) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd_;
    epoll_ctl(pollFd_, EPOLL_CTL_ADD, wakeFd_, &event);
  }
}

CUdpSocket::~CUdpSocket() {
  Stop();  // leaves poll() before the thread is told to end
  Terminate();
  // The descriptors go last, because the receive loop uses them until the thread has ended.
  if (fd_ >= 0) close(fd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  if (pollFd_ >= 0) close(pollFd_);
}

// All steps work on a local descriptor and the members are set only after the last one succeeds,
// so a failed call leaves the object closed and Open can be tried again. A socket that is already
// open is refused.
bool CUdpSocket::Open(uint32_t address, uint16_t port, const std::string& interfaceName) {
  if (fd_ >= 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  bool ok = setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 &&
            setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) == 0;
  uint32_t bindAddress = address;
  int index = 0;
  if (ok && !interfaceName.empty()) {
    // Tied to its interface and bound to the any-address, so broadcast answers reach it.
    index = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    if (index != 0 && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                                 static_cast<socklen_t>(interfaceName.size())) == 0) {
      bindAddress = 0;
    } else {
      index = 0;  // without the privilege: bound to the address, unicast answers only
    }
  }
  sockaddr_in sa = MakeAddress(bindAddress, port);
  ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  socklen_t size = sizeof sa;
  // Reads the bound address back into sa, because with port 0 the real number is known only after
  // bind.
  ok = ok && getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size) == 0;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ok = ok && pollFd_ >= 0 && epoll_ctl(pollFd_, EPOLL_CTL_ADD, fd, &event) == 0;
  if (!ok) {
    close(fd);
    return false;
  }
  fd_ = fd;
  interfaceIndex_ = index;
  interfaceName_ = index != 0 ? interfaceName : std::string();
  localAddress_ = address;
  localPort_ = ntohs(sa.sin_port);
  return true;
}

void CUdpSocket::Start() {
  if (fd_ < 0) return;
  CThread::Start();
}

void CUdpSocket::Stop() {
  // The wake follows the base call, so the loop checks RunShouldEnd again after the stop request.
  // A callback that stops the socket from the receive thread skips the wait, since it would be
  // waiting for itself.
  CThread::Stop();
  Wake();
  if (!IsOwnThread()) WaitIdle();
}

void CUdpSocket::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
}

// With events 0 the descriptor stays in the set but arrivals no longer end the wait. The set is
// level-triggered, so a datagram still unread when watching resumes is reported then.
void CUdpSocket::Watch(bool on) {
  if (fd_ < 0 || pollFd_ < 0) return;
  epoll_event event{};
  event.events = on ? static_cast<uint32_t>(EPOLLIN) : 0u;
  event.data.fd = fd_;
  epoll_ctl(pollFd_, EPOLL_CTL_MOD, fd_, &event);
}

void CUdpSocket::Run() {
  epoll_event events[2];
  for (;;) {
    if (state_->RunShouldEnd()) return;
    const int ready = epoll_wait(pollFd_, events, 2, -1);
    if (ready < 0) {
      // A transient failure (out of kernel memory) must not leave the socket deaf: retry
      // after a pause instead of ending the receive loop.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == wakeFd_) {
        // Reading sets the event's counter back to 0; left unread it would make every following
        // epoll_wait return at once.
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
      } else {
        ReceiveAll();
      }
    }
  }
}

void CUdpSocket::ReceiveAll() {
  for (;;) {
    if (state_->RunShouldEnd()) return;  // a flood must not keep a stopping socket busy
    platform::UdpArrival arrival;
    const ssize_t got = receive_(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT, arrival);
    if (got < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        errorsInRow_ = 0;
        return;
      }
      // A failed receive (e.g. an ICMP error reported here) drops that datagram only.
      BackOffAfterError(error);
      continue;
    }
    errorsInRow_ = 0;
    if (got == 0 || arrival.truncated) continue;
    // The view points into buffer_, which the next receive overwrites, so whoever keeps the bytes
    // has to copy them, as Queue does.
    Accept({arrival.source, arrival.sourcePort, localAddress_ != 0 ? localAddress_ : arrival.localAddress,
            std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(got))});
  }
}

void CUdpSocket::BackOffAfterError(int error) {
  ++errorsInRow_;
  // Failures 1 to 4 return at once. The 5th reports and waits 1 ms, the 6th waits 2 ms, the 11th
  // 64 ms; from the 12th on the pause would be 128 ms and is cut to 100.
  if (errorsInRow_ <= kErrorsBeforeBackoff) return;
  if (errorsInRow_ == kErrorsBeforeBackoff + 1 && reporter_) {
    try {
      reporter_("Receiving on a socket keeps failing: " + std::string(std::strerror(error)) + ".");
    } catch (...) {
      // A report that fails leaves receiving as it is.
    }
  }
  // 1 ms, doubling with every failure, at most the cap; the wake event of Stop ends it.
  const int doublings = std::min(errorsInRow_ - kErrorsBeforeBackoff - 1, 7);
  const auto pause = std::min(std::chrono::milliseconds(int64_t{1} << doublings), kMaxErrorBackoff);
  // The wake event is only polled here, not read, so it is still pending for epoll_wait in Run.
  pollfd wake{wakeFd_, POLLIN, 0};
  [[maybe_unused]] const int woken = poll(&wake, 1, static_cast<int>(pause.count()));
}

// Works on the caller's buffer instead of buffer_, so it does not collide with a datagram the
// receive thread is still handling. The view stays valid until that buffer is changed.
CUdpSocket::Receipt CUdpSocket::ReceiveNow(std::vector<uint8_t>& buffer, DatagramView& view) {
  if (buffer.size() < kReceiveBufferSize) buffer.resize(kReceiveBufferSize);
  for (;;) {
    platform::UdpArrival arrival;
    const ssize_t got = receive_(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, arrival);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Receipt::kNone : Receipt::kFailed;
    if (got == 0 || arrival.truncated) continue;  // a datagram was consumed: look again
    view = {arrival.source, arrival.sourcePort, localAddress_ != 0 ? localAddress_ : arrival.localAddress,
            std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got))};
    return Receipt::kDatagram;
  }
}

void CUdpSocket::Accept(const DatagramView& view) {
  if (filter_ && filter_(view)) return;
  Queue(view);
}

void CUdpSocket::Queue(const DatagramView& view) {
  ReceivedPacket packet;
  packet.sourceAddress = view.sourceAddress;
  packet.sourcePort = view.sourcePort;
  packet.localAddress = view.localAddress;
  packet.bytes.assign(view.bytes.begin(), view.bytes.end());
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (received_.size() >= kMaxQueued) {
      received_.pop_front();
      ++dropped_;
    }
    received_.push_back(std::move(packet));
  }
  // Fired after the lock is released, so a callback may call PopPacket, which takes the same
  // mutex.
  Callbacks().Fire();
}

bool CUdpSocket::HasPacket() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return !received_.empty();
}

size_t CUdpSocket::FrontPacketSize() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return received_.empty() ? 0 : received_.front().bytes.size();
}

bool CUdpSocket::PopPacket(ReceivedPacket& packet) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (received_.empty()) return false;
  packet = std::move(received_.front());
  received_.pop_front();
  return true;
}

size_t CUdpSocket::SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port) {
  if (fd_ < 0) throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor), "send_to");
  // An adapter socket sends on its adapter with the adapter's address as source.
  const uint32_t from = interfaceIndex_ != 0 ? localAddress_ : 0;
  const ssize_t sent = platform::SendDatagram(fd_, data, length, address, port, from, interfaceIndex_);
  if (sent < 0) {
    // Saved first, because if_indextoname may overwrite errno.
    const int error = errno;
    // A deleted interface fails sends like a down one: its index no longer names anything.
    char name[IF_NAMESIZE];
    if (interfaceIndex_ != 0 && if_indextoname(static_cast<unsigned>(interfaceIndex_), name) == nullptr)
      interfaceGone_ = true;
    throw std::system_error(error, std::generic_category(), "send_to");
  }
  return static_cast<size_t>(sent);
}

}  // namespace lmvx
