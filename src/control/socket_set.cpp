/*
 * Keeps a vector of UDP sockets in which index 0 serves unicast and the later ones serve
 * broadcasts. AddAdapterSockets fills it at construction and again on each refresh, replacing
 * sockets whose interface was made anew. socketsMutex_ guards the vector, while sockets are opened
 * and destroyed outside it. A second mutex guards the subscriber list and the arrival filter,
 * which every socket's handlers share, so a datagram's arrival does not itself need the set's
 * lock.
 */
#include "control/socket_set.h"

#include "control/gvcp_packets.h"

#include <algorithm>
#include <cerrno>

namespace lmvx {

// The sockets must exist before the firewall packet, which leaves from the adapter sockets only.
CSocket::CSocket(AdapterSource adapters, ErrorSink errors)
    : adapters_(std::move(adapters)), errors_(std::move(errors)) {
  AddAdapterSockets();
  SendFirewallPacket();
}

CSocket::~CSocket() { ClearSockets(); }

std::unique_ptr<CUdpSocket> CSocket::MakeSocket(uint32_t address, const std::string& interfaceName) {
  auto socket = std::make_unique<CUdpSocket>();
  if (!socket->Open(address, 0, interfaceName)) {
    Report("Unable to open a socket on " + Ipv4ToText(address) + ".");
    return nullptr;
  }
  // The relay serialises the set's subscribers; it holds the list by shared pointer so a
  // socket thread that is still finishing never touches a destroyed set.
  socket->Callbacks().Subscribe([mutex = callbacksMutex_, list = callbacks_] {
    std::lock_guard<std::mutex> lock(*mutex);
    list->Fire();
  });
  // The filter is copied under the mutex and run after its release, so a slow filter does not hold
  // up the other sockets and may itself call SetArrivalFilter. A call already under way can still
  // finish with the old filter. With no filter set the answer is false.
  socket->SetArrivalFilter([mutex = callbacksMutex_, filter = filter_](const DatagramView& view) {
    CUdpSocket::ArrivalFilter copy;
    {
      std::lock_guard<std::mutex> lock(*mutex);
      copy = *filter;
    }
    return copy && copy(view);
  });
  socket->SetErrorReporter([errors = errors_](const std::string& message) {
    if (errors) errors(message);
  });
  // Started last, so the first datagram already finds the relay, filter and error reporter in
  // place.
  socket->Start();
  return socket;
}

int32_t CSocket::Subscribe(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(*callbacksMutex_);
  return callbacks_->Subscribe(std::move(callback));
}

// The relay fires the list under this same mutex, so the call waits for a running round of
// callbacks to end. For that reason a subscriber must not call Subscribe or UnsubscribeAll from
// its callback.
void CSocket::UnsubscribeAll() {
  std::lock_guard<std::mutex> lock(*callbacksMutex_);
  callbacks_->Clear();
}

void CSocket::SetArrivalFilter(CUdpSocket::ArrivalFilter filter) {
  std::lock_guard<std::mutex> lock(*callbacksMutex_);
  *filter_ = std::move(filter);
}

// The set keeps ownership: the pointer is good only until ClearSockets or the destructor.
CUdpSocket* CSocket::ClaimUnicast() {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  if (sockets_.empty()) return nullptr;
  sockets_[0]->Claim();
  return sockets_[0].get();
}

void CSocket::ReleaseUnicast(CUdpSocket* socket) {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  // The pointer is compared before it is used, so one left over from a cleared set is not
  // dereferenced.
  if (!sockets_.empty() && sockets_[0].get() == socket) socket->Release();
}

void CSocket::Start() {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  for (auto& socket : sockets_) socket->Start();
}

void CSocket::Stop() {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  for (auto& socket : sockets_) socket->Stop();
}

void CSocket::ClearSockets() {
  // The sockets are moved out first and destroyed without the lock: a receive thread may be in a
  // callback that calls Receive or HasData, and joining it under the lock would deadlock.
  std::vector<std::unique_ptr<CUdpSocket>> doomed;
  {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    doomed.swap(sockets_);
  }
  doomed.clear();  // each joins its thread
}

bool CSocket::HasAdapters() const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  // Socket 0 does not count as an adapter.
  return sockets_.size() > 1;
}

size_t CSocket::SocketCount() const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  return sockets_.size();
}

std::vector<uint32_t> CSocket::AdapterAddresses() const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  std::vector<uint32_t> result;
  for (size_t i = 1; i < sockets_.size(); ++i) result.push_back(sockets_[i]->GetLocalAddress());
  return result;
}

bool CSocket::HasData() const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  for (const auto& socket : sockets_)
    if (socket->HasPacket()) return true;
  return false;
}

bool CSocket::Receive(ReceivedPacket& packet) {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  // Scanning restarts at socket 0 on each call, so adapter sockets are read only while those
  // before them are empty.
  for (auto& socket : sockets_)
    if (socket->PopPacket(packet)) return true;
  return false;
}

size_t CSocket::SendTo(const uint8_t* data, size_t length, uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  if (address != gvcp::kBroadcastAddress) {
    if (sockets_.empty()) throw std::system_error(std::make_error_code(std::errc::not_connected), "send_to");
    return sockets_[0]->SendTo(data, length, address, port);
  }
  // With no adapter sockets the loop does nothing and the result is 0, without an exception. If
  // one of three adapters fails on a 77-byte packet, the result is 154.
  size_t total = 0;
  for (size_t i = 1; i < sockets_.size(); ++i) {
    try {
      total += sockets_[i]->SendTo(data, length, address, port);
    } catch (const std::system_error& error) {
      // Counts every failed broadcast send, including those not reported below.
      ++sendFailures_;
      // An adapter that is down fails every send until it comes up: that is no news.
      const int code = error.code().value();
      // The error sink runs here with socketsMutex_ held, so it must not call back into this set.
      if ((code != ENETDOWN && code != ENETUNREACH) || sockets_[i]->InterfaceGone())
        Report("Broadcast on " + Ipv4ToText(sockets_[i]->GetLocalAddress()) + " failed: " + error.what());
    }
  }
  return total;
}

uint16_t CSocket::GetLocalPort(uint32_t localAddress) const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  for (const auto& socket : sockets_)
    if (socket->GetLocalAddress() == localAddress) return socket->GetLocalPort();
  return 0;
}

size_t CSocket::DroppedCount() const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  size_t total = 0;
  for (const auto& socket : sockets_) total += socket->DroppedCount();
  return total;
}

bool CSocket::IsSubnetBroadcast(uint32_t address) const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  for (const auto& adapter : seenAdapters_) {
    const uint32_t host = ~adapter.mask;
    if (adapter.mask == 0 || host == 0 || host == 1) continue;  // no broadcast in /0, /31, /32
    if ((address & adapter.mask) == (adapter.address & adapter.mask) && (address & host) == host) return true;
  }
  return false;
}

void CSocket::RefreshAdapters() { AddAdapterSockets(); }

void CSocket::AddAdapterSockets() {
  // Socket 0, on the any-address, comes first (again, after ClearSockets). Without it no
  // adapter socket is added: it would take socket 0's place.
  if (SocketCount() == 0) {
    auto socket0 = MakeSocket(0, {});
    if (!socket0) return;
    // Another thread may have added socket 0 while this one was being opened. The surplus socket
    // is then destroyed after the lock is released, since it was declared before the lock.
    std::lock_guard<std::mutex> lock(socketsMutex_);
    if (sockets_.empty()) sockets_.push_back(std::move(socket0));
  }
  std::vector<AdapterAddress> adapters;
  try {
    adapters = adapters_();
  } catch (...) {
    // The list stays empty, so the loop below changes nothing and the existing sockets go on
    // working.
    Report("Unable to list the network adapters.");
  }
  for (const auto& adapter : adapters) {
    // An adapter socket on address 0 would duplicate socket 0.
    if (adapter.address == 0) continue;
    std::unique_ptr<CUdpSocket> stale;
    {
      std::lock_guard<std::mutex> lock(socketsMutex_);
      // Address and mask are compared together: the same address with a new mask is added as a
      // further entry, and IsSubnetBroadcast then accepts both subnets.
      const bool known = std::any_of(seenAdapters_.begin(), seenAdapters_.end(), [&](const AdapterAddress& seen) {
        return seen.address == adapter.address && seen.mask == adapter.mask;
      });
      if (!known) seenAdapters_.push_back(adapter);
      auto served = std::find_if(sockets_.begin() + 1, sockets_.end(),
                                 [&](const auto& socket) { return socket->GetLocalAddress() == adapter.address; });
      if (served != sockets_.end()) {
        // An interface deleted and made again (a replugged adapter, a rebuilt bridge) keeps
        // name and address but not its index: the old socket is tied to the dead one.
        const unsigned index = (*served)->InterfaceIndex();
        // Index 4 against 7 means remade. A 0 on either side rules out the comparison and leaves
        // the decision to InterfaceGone.
        const bool remade = index != 0 && adapter.interfaceIndex != 0 && index != adapter.interfaceIndex;
        if (!remade && !(*served)->InterfaceGone()) continue;
        stale = std::move(*served);
        sockets_.erase(served);
      }
    }
    if (stale) {
      stale.reset();  // joins its receive thread, outside the lock
      Report("Adapter " + adapter.interfaceName + " (" + Ipv4ToText(adapter.address) + ") was made anew: its socket is replaced.");
    }
    auto socket = MakeSocket(adapter.address, adapter.interfaceName);
    // The search above goes by sockets_, not seenAdapters_, so an adapter whose socket failed to
    // open is tried again at the next refresh.
    if (!socket) continue;
    std::lock_guard<std::mutex> lock(socketsMutex_);
    sockets_.push_back(std::move(socket));
  }
}

void CSocket::SendFirewallPacket() {
  SendTo(reinterpret_cast<const uint8_t*>(kFirewallText), sizeof kFirewallText, gvcp::kBroadcastAddress,
         kFirewallPort);
}

// Exceptions from the sink end here, so a failing sink cannot break off a broadcast or a refresh
// halfway.
void CSocket::Report(const std::string& message) {
  if (!errors_) return;
  try {
    errors_(message);
  } catch (...) {
  }
}

}  // namespace lmvx
