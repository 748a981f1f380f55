// C++ face of the network guard (tests/net/net_guard.h).
#pragma once

#include <string>

namespace lmvx::test {

// Empty when every interface is loopback or one of the harness's own; otherwise a message
// naming the interfaces that make the network unsafe for tests.
std::string IsolatedNetworkProblem();

}  // namespace lmvx::test
