// Guard for test programs that open camera-side sockets: they must only ever run inside
// the harness's private network namespace, where nothing they send can leave the machine.
#pragma once

#include <string>

namespace lmvx::test {

// Interface names the harness creates start with this prefix (veth pairs to camera hosts).
inline constexpr const char* kHarnessInterfacePrefix = "lmvx";

// Empty when every interface is loopback or one of the harness's own; otherwise a message
// naming the interfaces that make the network unsafe for tests.
std::string IsolatedNetworkProblem();

}  // namespace lmvx::test
