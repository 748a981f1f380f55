/*
 * Walks the system's interface list once and turns each IPv4 entry into a self-contained record.
 * Addresses change from network to host order before they are stored, and the texts are made from
 * those host-order values, top byte first.
 */
#include "net/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace lmvx {

std::string Ipv4ToText(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::vector<AdapterAddress> GetAllAdapterAddresses() {
  std::vector<AdapterAddress> result;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (struct ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    AdapterAddress entry;
    entry.interfaceName = it->ifa_name ? it->ifa_name : "";
    entry.up = (it->ifa_flags & IFF_UP) != 0;
    // The lookup by name gives 0 when the interface has vanished since the list was taken, which
    // matches the field's unknown value.
    entry.interfaceIndex = entry.interfaceName.empty() ? 0 : if_nametoindex(entry.interfaceName.c_str());
    entry.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
    if (it->ifa_netmask != nullptr)
      entry.mask = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
    entry.addressText = Ipv4ToText(entry.address);
    entry.maskText = Ipv4ToText(entry.mask);
    result.push_back(std::move(entry));
  }
  freeifaddrs(list);
  return result;
}

}  // namespace lmvx
