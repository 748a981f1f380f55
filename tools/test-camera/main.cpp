// Serves one test camera in a camera namespace of its own, joined to the current namespace
// by the veth pair lmvxh<N>/lmvxc<N>. Runs only inside the private test network; ends on
// SIGTERM or SIGINT, and the namespace goes with it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "support/camera/camera_description.h"
#include "support/camera/camera_host.h"
#include "support/camera/test_camera.h"
#include "support/net_guard.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  int index = 0;
  std::string serial = "LVX0001";
  std::string readyFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--index") index = std::atoi(argv[i + 1]);
    else if (option == "--serial") serial = argv[i + 1];
    else if (option == "--ready-file") readyFile = argv[i + 1];
  }
  const std::string problem = lmvx::test::IsolatedNetworkProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  lmvx::test::CameraHost host(index);
  if (!host.Ok()) {
    std::fprintf(stderr, "test camera: %s\n", host.Error().c_str());
    return 1;
  }
  // From here the signals stay blocked except inside the main thread's sigsuspend: one that
  // arrives between the test of g_stop and the wait is not lost (pause() would wait for
  // another), and the camera's thread, which inherits the mask, never takes it from main.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  lmvx::test::TestCameraConfig config;
  config.identity = lmvx::test::TestCamera::MakeIdentity(serial, 0x00AABB000000ull + static_cast<unsigned>(index) + 1,
                                                         host.CameraAddress(), 0xFFFF0000u);
  config.namespaceFd = host.NamespaceFd();
  config.interfaceName = host.CameraInterface();
  lmvx::test::TestCamera camera(config);
  if (!camera.Ok()) {
    std::fprintf(stderr, "test camera: cannot open its sockets\n");
    return 1;
  }
  // Our own description (640 x 480 Mono8 and the usual features), as a local: URL.
  lmvx::test::ServeCameraDescription(camera);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::printf("test camera %s serving on %s (%s)\n", serial.c_str(), lmvx::test::Ipv4Text(host.CameraAddress()).c_str(),
              host.CameraInterface().c_str());
  std::fflush(stdout);
  if (!readyFile.empty()) {
    if (FILE* ready = std::fopen(readyFile.c_str(), "w")) std::fclose(ready);
  }
  while (!g_stop) sigsuspend(&previous);
  return 0;
}
