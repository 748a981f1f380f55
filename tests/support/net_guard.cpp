/*
 * Turns the guard's yes-or-no answer and message buffer into one string.
 */
#include "support/net_guard.h"

#include "net/net_guard.h"

namespace lmvx::test {

std::string IsolatedNetworkProblem() {
  char message[1024];
  return lmvx_network_is_isolated(message, sizeof message) ? std::string() : std::string(message);
}

}  // namespace lmvx::test
