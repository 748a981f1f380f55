#include "acquisition/gvsp_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/library_thread.h"


namespace lmvx {

CGvspSocket::~CGvspSocket() {
  Stop();
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool CGvspSocket::Open(uint32_t address) {
  if (fd_ >= 0) return true;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Frames arrive in bursts faster than one thread may be scheduled: the kernel must hold
  // several MiB. SO_RCVBUFFORCE passes the system limit when the process may.
  int bytes = kReceiveBufferBytes;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  // The kernel reports twice the size it took (its bookkeeping included); half of that is
  // what compares with the size asked for.
  int reported = 0;
  socklen_t length = sizeof reported;
  granted_ = ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &reported, &length) == 0 ? reported / 2 : 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  socklen_t localLength = sizeof local;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    ::close(fd);
    return false;
  }
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  address_ = address;
  port_ = ntohs(local.sin_port);
  return true;
}

void CGvspSocket::Start(Drain drain) {
  if (fd_ < 0 || thread_.joinable()) return;
  drain_ = std::move(drain);
  stopping_ = false;
  thread_ = StartLibraryThread([this] { Run(); });
}

void CGvspSocket::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  thread_.join();
  uint64_t drained = 0;
  (void)!::read(wakeFd_, &drained, sizeof drained);
}

double CGvspSocket::ThreadCpuSeconds() const {
  clockid_t clock;
  timespec used{};
  if (!thread_.joinable() || pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
      clock_gettime(clock, &used) != 0)
    return 0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

void CGvspSocket::Run() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stopping_) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) continue;  // interrupted or short of memory: a later poll works
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & POLLIN) drain_(fd_, batch_);
  }
}

}  // namespace lmvx
