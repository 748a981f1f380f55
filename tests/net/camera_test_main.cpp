// main() of every test program that opens camera-side sockets. Outside the harness's private
// network namespace it refuses to run, so a stray run can never broadcast on a real network.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/camera/camera_host.h"
#include "support/net_guard.h"

int main(int argc, char** argv) {
  const std::string problem = lmvx::test::IsolatedNetworkProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  // Each program gets a namespace of its own inside the harness's, so programs running side
  // by side never hear each other's broadcasts or cameras.
  const std::string failed = lmvx::test::EnterPrivateNetwork();
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
