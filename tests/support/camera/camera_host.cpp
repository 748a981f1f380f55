/*
 * Builds each simulated camera's network from system calls and from ip, nsenter and setpriv run as
 * child processes. A CameraHost first forks a holder process that makes the namespace, then wires
 * a veth pair between that namespace and the current one. Later commands and programs reach the
 * camera side through the holder's /proc path, so the holder must stay alive as long as they are
 * needed. Failures come back as -1, false or an error text, not as exceptions thrown here.
 */
#include "camera_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/net_guard.h"

extern char** environ;

namespace lmvx::test {

namespace {

// The argument array borrows its pointers from `argv`, which must hold at least the program name.
// The program is looked up in PATH, and -1 means that it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, bool quiet = false) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The redirect applies to descriptor 2 of the child alone; its standard output stays as it is.
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? -1 : pid;
}

// Waits for a child for at most `ms` milliseconds; true when it was reaped.
bool Reap(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A negative result, such as ECHILD for a child already collected, also counts as reaped,
    // since there is nothing left to wait for.
    if (done == pid || done < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

uint32_t Ipv4(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return 0;
  return ntohl(address.s_addr);
}

std::string Ipv4Text(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

int OpenUdpSocket(int namespaceFd, uint16_t port, const std::string& interfaceName) {
  int result = -1;
  std::thread maker([&] {
    // setns moves just the calling thread, and this one ends right after, so the caller stays in
    // its own namespace with nothing to switch back.
    if (namespaceFd >= 0 && setns(namespaceFd, CLONE_NEWNET) != 0) return;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (!interfaceName.empty())
      setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(), static_cast<socklen_t>(interfaceName.size()));
    // The zeroed address means any local address, and port 0 lets the kernel choose a free port.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd);
      return;
    }
    result = fd;
  });
  // The join comes before `result` is read, so the plain variable needs no lock. Each early return
  // above leaves it at -1.
  maker.join();
  return result;
}

int RunCommand(const std::vector<std::string>& argv, bool quiet) {
  const pid_t pid = Spawn(argv, quiet);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal has no exit status and gives -1, just like one that did not start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string EnterPrivateNetwork() {
  // The namespace comes first: its loopback starts down, and the `ip` child run next inherits the
  // new namespace and so acts on that loopback.
  if (unshare(CLONE_NEWNET) != 0) return "cannot make a private network namespace (unshare)";
  if (RunCommand({"ip", "link", "set", "lo", "up"}) != 0) return "cannot bring loopback up";
  return {};
}

bool EnterIsolatedTestNetwork() {
  // In this order: outside the harness nothing, not even a namespace, is made.
  std::string problem = IsolatedNetworkProblem();
  if (problem.empty()) problem = EnterPrivateNetwork();
  if (problem.empty()) return true;
  std::fprintf(stderr, "%s\n", problem.c_str());
  return false;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // setpriv ties the child's life to ours, so a crashed test leaves no camera behind.
  std::vector<std::string> full = {"setpriv", "--pdeathsig", "KILL", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  // setpriv replaces itself with the program, so this pid is the program's own. It stays -1 when
  // the start fails, and the destructor then has nothing to stop.
  pid_ = Spawn(full);
}

// Asks politely first and gives the program about 3 seconds to clean up before SIGKILL, so
// destruction can block for that long or more.
ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!Reap(pid_, 3000)) {
    kill(pid_, SIGKILL);
    Reap(pid_, 3000);
  }
}

CameraHost::CameraHost(int index) : index_(index) {
  int ready[2];
  if (pipe(ready) != 0) {
    error_ = "pipe";
    return;
  }
  // Taken before the fork, so the child can tell whether its parent is still the same process.
  const pid_t parent = getpid();
  // The parent-death signal is tied to the thread that forks, so a CameraHost must be made on a
  // thread that lives at least as long as the host is used.
  holder_ = fork();
  if (holder_ == 0) {
    // Only async-signal-safe calls here: the parent may have threads.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would come; the changed parent pid
    // shows that case.
    if (getppid() != parent) _exit(1);
    char ok = unshare(CLONE_NEWNET) == 0 ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that dies before reporting makes the read below
  // return 0 instead of blocking.
  close(ready[1]);
  char ok = '0';
  if (holder_ < 0 || read(ready[0], &ok, 1) != 1 || ok != '1') {
    close(ready[0]);
    error_ = "cannot make the camera namespace";
    return;
  }
  close(ready[0]);
  nsFd_ = open(NamespacePath().c_str(), O_RDONLY | O_CLOEXEC);
  const std::string net = "169.254." + std::to_string(index_ + 1) + ".";
  // The chain stops at the first failure and its order matters: the pair must exist before it gets
  // addresses, and the host route needs its interface up and its source address set.
  const bool done =
      nsFd_ >= 0 &&
      // Jumbo frames (9000 bytes), as on a camera link, so large stream packets travel unfragmented.
      RunCommand({"ip", "link", "add", HostInterface(), "mtu", "9000", "type", "veth", "peer", "name",
                  CameraInterface(), "mtu", "9000", "netns", std::to_string(holder_)}) == 0 &&
      RunCommand({"ip", "addr", "add", net + "1/16", "brd", "+", "dev", HostInterface()}) == 0 &&
      RunCommand({"ip", "link", "set", HostInterface(), "up"}) == 0 &&
      InCamera({"ip", "link", "set", "lo", "up"}) &&
      InCamera({"ip", "addr", "add", net + "2/16", "brd", "+", "dev", CameraInterface()}) &&
      InCamera({"ip", "link", "set", CameraInterface(), "up"}) &&
      // Several host adapters share 169.254.0.0/16: a host route picks the right pair.
      RunCommand({"ip", "route", "add", net + "2/32", "dev", HostInterface(), "src", net + "1"}) == 0;
  if (!done) error_ = "cannot set up the veth pair " + HostInterface() + "/" + CameraInterface();
}

CameraHost::~CameraHost() {
  // An open descriptor would keep the namespace alive after the holder is gone, so it is closed
  // first.
  if (nsFd_ >= 0) close(nsFd_);
  if (holder_ > 0) {
    // The namespace and with it the veth pair vanish with the holder.
    kill(holder_, SIGKILL);
    Reap(holder_, 3000);
    RunCommand({"ip", "link", "del", HostInterface()}, true);  // usually gone already
  }
}

uint32_t CameraHost::HostAddress() const { return Ipv4("169.254." + std::to_string(index_ + 1) + ".1"); }
uint32_t CameraHost::CameraAddress() const { return Ipv4("169.254." + std::to_string(index_ + 1) + ".2"); }
std::string CameraHost::NamespacePath() const { return "/proc/" + std::to_string(holder_) + "/ns/net"; }

bool CameraHost::InCamera(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = {"nsenter", "--net=" + NamespacePath(), "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return RunCommand(full) == 0;
}

bool CameraHost::AddCameraAddress(uint32_t address) {
  const std::string text = Ipv4Text(address);
  return InCamera({"ip", "addr", "add", text + "/16", "brd", "+", "dev", CameraInterface()}) &&
         RunCommand({"ip", "route", "add", text + "/32", "dev", HostInterface(), "src", Ipv4Text(HostAddress())}) == 0;
}

bool CameraHost::SetMtu(int mtu) {
  const std::string text = std::to_string(mtu);
  return RunCommand({"ip", "link", "set", HostInterface(), "mtu", text}) == 0 &&
         InCamera({"ip", "link", "set", CameraInterface(), "mtu", text});
}

// setpriv runs nsenter, which in turn becomes the program, so the pid and the death signal carry
// through to it. The returned object exists even when the start failed; Running() tells.
std::unique_ptr<ChildProcess> CameraHost::Spawn(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = {"nsenter", "--net=" + NamespacePath(), "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return std::make_unique<ChildProcess>(full);
}

}  // namespace lmvx::test
