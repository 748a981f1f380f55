// Local IPv4 adapter addresses, as the GVCP socket set needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmvx {

struct AdapterAddress {
  std::string interfaceName;  // e.g. "eth0"; a socket of the set is tied to it
  std::string addressText;    // dotted decimal
  std::string maskText;
  uint32_t address = 0;       // host order
  uint32_t mask = 0;
};

// Every IPv4 address of every interface that is up, in the system's order (loopback included).
std::vector<AdapterAddress> GetAllAdapterAddresses();

// Dotted-decimal text of a host-order IPv4 address, independent of the locale.
std::string Ipv4ToText(uint32_t address);

}  // namespace lmvx
