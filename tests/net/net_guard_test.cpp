#include <gtest/gtest.h>

#include "support/net_guard.h"

// Runs only when the guard in main() accepted the namespace: loopback alone passes.
TEST(NetGuard, AcceptsHarnessNamespace) { EXPECT_EQ(lmvx::test::IsolatedNetworkProblem(), ""); }
