// Camera hosts for tests and the demo: a network namespace bound to a child process, joined
// to the current namespace by a veth pair lmvxh<N> (host side) / lmvxc<N> (camera side) with
// link-local addresses and a 9000-byte MTU. When the owner or its process ends, the child
// dies, the namespace goes with it and the veth pair disappears, also after a crash.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lmvx::test {

// Moves the calling (still single-threaded) process into a fresh network namespace with
// loopback up, so concurrently running test programs never see each other's cameras.
// Returns an empty text on success, else what failed.
std::string EnterPrivateNetwork();

// The start of every program that opens camera-side sockets: refuses to run outside the
// harness's private network, then enters a namespace of its own. Prints what failed and
// returns false (the program then exits with 2).
bool EnterIsolatedTestNetwork();

// Runs a program and returns its exit status (-1 when it could not run); `quiet` drops its
// error output.
int RunCommand(const std::vector<std::string>& argv, bool quiet = false);

// A process that is killed and reaped when this object dies (or when its parent dies).
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class CameraHost {
 public:
  // Index N names the pair and its subnet: host 169.254.N+1.1, camera 169.254.N+1.2, both /16.
  explicit CameraHost(int index);
  ~CameraHost();
  CameraHost(const CameraHost&) = delete;
  CameraHost& operator=(const CameraHost&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  int Index() const { return index_; }
  uint32_t HostAddress() const;    // host order
  uint32_t CameraAddress() const;  // host order
  std::string HostInterface() const { return "lmvxh" + std::to_string(index_); }
  std::string CameraInterface() const { return "lmvxc" + std::to_string(index_); }
  // An open descriptor of the camera namespace (for setns), valid while this object lives.
  int NamespaceFd() const { return nsFd_; }
  std::string NamespacePath() const;

  // Gives the camera side one more address (and the host a route to it).
  bool AddCameraAddress(uint32_t address);
  // Sets the MTU of both ends of the veth pair (at most 65535: IPv4 datagrams travel whole).
  bool SetMtu(int mtu);
  // Starts a program inside the camera namespace.
  std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& argv) const;

 private:
  bool InCamera(const std::vector<std::string>& argv) const;

  int index_;
  pid_t holder_ = -1;
  int nsFd_ = -1;
  std::string error_;
};

// A UDP socket (broadcast allowed) bound to `port` in the namespace `namespaceFd` (-1: the
// current one), tied to `interfaceName` when given. Sockets belong to the namespace they are
// made in, so it is made on a thread that enters the namespace; -1 on failure.
int OpenUdpSocket(int namespaceFd, uint16_t port, const std::string& interfaceName = {});

// Dotted text to host-order address, and back.
uint32_t Ipv4(const std::string& text);
std::string Ipv4Text(uint32_t address);

}  // namespace lmvx::test
