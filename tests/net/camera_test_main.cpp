// main() of every test program that opens camera-side sockets. Outside the harness's private
// network namespace it refuses to run, so a stray run can never broadcast on a real network.
#include <gtest/gtest.h>

#include "support/camera/camera_host.h"

int main(int argc, char** argv) {
  // Each program gets a namespace of its own inside the harness's, so programs running side
  // by side never hear each other's broadcasts or cameras.
  if (!lmvx::test::EnterIsolatedTestNetwork()) return 2;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
