#include "support/net_guard.h"

#include <net/if.h>

#include <cstring>
#include <set>

namespace lmvx::test {

std::string IsolatedNetworkProblem() {
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return "cannot list the network interfaces";
  std::set<std::string> foreign;
  const size_t prefixLength = std::strlen(kHarnessInterfacePrefix);
  for (struct if_nameindex* it = names; it->if_index != 0 && it->if_name != nullptr; ++it) {
    const std::string name = it->if_name;
    if (name == "lo") continue;
    if (name.compare(0, prefixLength, kHarnessInterfacePrefix) == 0) continue;
    foreign.insert(name);
  }
  if_freenameindex(names);
  if (foreign.empty()) return {};
  std::string message =
      "refusing to run: this program opens camera-side sockets and must run inside the test "
      "harness's private network namespace (tests/net/isolated); foreign interfaces seen:";
  for (const auto& name : foreign) message += " " + name;
  return message;
}

}  // namespace lmvx::test
