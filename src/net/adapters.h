// Local IPv4 adapter addresses, as the GVCP socket set and the stream socket engine need them.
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
  unsigned interfaceIndex = 0;  // 0: unknown; a new index means the interface was made anew
  bool up = true;
};

// Every IPv4 address of every interface, up or down, in the system's order (loopback
// included): an adapter that is down now may come up while the object lives.
std::vector<AdapterAddress> GetAllAdapterAddresses();

// Dotted-decimal text of a host-order IPv4 address, independent of the locale.
std::string Ipv4ToText(uint32_t address);

}  // namespace lmvx
