/*
 * Receives camera streams on one UDP socket per local address and assembles them into a frame pool
 * per camera. A socket's thread runs Drain, which has RunBatch match datagrams to pools by source
 * address and then tells the frame listener; the application takes frames with GetImageInfo and
 * gives them back with PopImage. socketsMutex_ guards the sockets and the host address, mutex_ the
 * pools and their counters, and the two are never held together here. A closed pool stays until
 * the application has returned its records. Sockets exist from construction on, but receive only
 * after Open.
 */
#include "acquisition/socket_image_engine.h"

#include <sys/socket.h>

#include <algorithm>
#include <new>

#include "acquisition/gvsp_assembler.h"
#include "acquisition/gvsp_socket.h"

namespace lmvx {
namespace {

// What a socket granted less than it asked for says; empty when it got all of it.
std::string ShortfallText(const CGvspSocket& socket) {
  // Compares with the amount asked for, so a socket granted more than that also yields an empty
  // text.
  if (socket.GrantedReceiveBuffer() >= CGvspSocket::kReceiveBufferBytes) return {};
  return "stream socket for " + Ipv4ToText(socket.Address()) + ": receive buffer " +
         std::to_string(socket.GrantedReceiveBuffer()) + " bytes granted of " +
         std::to_string(CGvspSocket::kReceiveBufferBytes) + " asked";
}

}  // namespace

CSocketImageEngine::CSocketImageEngine(AdapterSource adapters, LogSink log)
    : adapters_(std::move(adapters)), log_(std::move(log)) {
  // AddSockets expects its caller to hold socketsMutex_, here as in GetStreamPort.
  std::lock_guard<std::mutex> lock(socketsMutex_);
  AddSockets();
}

// With withSockets_ false AddSockets returns at once, so no port is taken and frames come only
// from InjectDatagrams.
CSocketImageEngine::CSocketImageEngine(NoSockets, LogSink log) : log_(std::move(log)), withSockets_(false) {}

CSocketImageEngine::~CSocketImageEngine() {
  Close();
  std::lock_guard<std::mutex> lock(socketsMutex_);
  sockets_.clear();
}

// Runs under socketsMutex_, also while it calls the adapter source and the log sink: neither may
// call back into a method that takes that lock, or the thread would wait for itself.
void CSocketImageEngine::AddSockets() {
  auto have = [this](uint32_t address) {
    return std::any_of(sockets_.begin(), sockets_.end(), [&](const auto& s) { return s->Address() == address; });
  };
  if (!withSockets_) return;
  // Address 0 is wanted even without an adapter source, so a socket for it is tried in either
  // case.
  std::vector<uint32_t> wanted{0};
  if (adapters_)
    for (const AdapterAddress& adapter : adapters_()) wanted.push_back(adapter.address);
  for (uint32_t address : wanted) {
    // sockets_ grows inside this loop, so an address listed twice still gets one socket. An
    // address that failed to open is not recorded and is tried again at the next call.
    if (have(address)) continue;
    auto socket = std::make_unique<CGvspSocket>();
    if (!socket->Open(address)) {
      if (log_) log_("stream socket for " + Ipv4ToText(address) + " could not be opened");
      continue;
    }
    if (const std::string shortfall = ShortfallText(*socket); log_ && !shortfall.empty()) log_(shortfall);
    // Open starts only the sockets that exist at that moment; one added later must be started here
    // or it would never be drained.
    if (opened_) socket->Start([this](int fd, CGvspBatch& batch) { Drain(fd, batch); });
    sockets_.push_back(std::move(socket));
  }
}

bool CSocketImageEngine::Open() {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  opened_ = true;
  for (auto& socket : sockets_) socket->Start([this](int fd, CGvspBatch& batch) { Drain(fd, batch); });
  // Reports success even when no socket could be opened; a missing one shows as port 0 from
  // GetStreamPort.
  return true;
}

// The sockets stay in sockets_, so a later Open can start them again. The receive threads must be
// stopped before the channels go, and outside mutex_: Drain needs that lock to finish its batch.
void CSocketImageEngine::Close() {
  {
    // Once the threads have left no batch is in flight, so no buffer is being written.
    std::lock_guard<std::mutex> lock(socketsMutex_);
    opened_ = false;
    for (auto& socket : sockets_) socket->Stop();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Channels go even if the application still has records of them. These records end with their
  // pools, and a later PopImage finds no lender and returns false.
  channels_.clear();
}

// Gives the port of the socket bound to the address last set with SetHostAddress, so that call
// comes first. 0 means no socket has that address.
uint16_t CSocketImageEngine::GetStreamPort() {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  AddSockets();  // an adapter that appeared since the sockets were made gets its socket now
  for (const auto& socket : sockets_)
    if (socket->Address() == hostAddress_) return socket->Port();
  return 0;
}

void CSocketImageEngine::SetHostAddress(uint32_t address) {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  hostAddress_ = address;
}

std::string CSocketImageEngine::ReceiveBufferShortfall() {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  for (const auto& socket : sockets_)
    if (socket->Address() == hostAddress_) return ShortfallText(*socket);
  return {};
}

// Stored without a lock while Drain reads it on the receive threads, so set it before Open starts
// them.
void CSocketImageEngine::SetFrameListener(std::function<void()> listener) { listener_ = std::move(listener); }

int CSocketImageEngine::GrantedReceiveBuffer() const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  // 0 stands for "none seen yet" and is the answer without sockets. Grants of 8000 and 3000 give
  // 3000, the socket most likely to lose packets.
  int smallest = 0;
  for (const auto& socket : sockets_)
    if (smallest == 0 || socket->GrantedReceiveBuffer() < smallest) smallest = socket->GrantedReceiveBuffer();
  return smallest;
}

double CSocketImageEngine::ReceiveCpuSeconds() const {
  std::lock_guard<std::mutex> lock(socketsMutex_);
  double seconds = 0;
  for (const auto& socket : sockets_) seconds += socket->ThreadCpuSeconds();
  return seconds;
}

// The key is the camera's address, as a channel number and as a datagram's source alike. The
// pointer holds only while the caller keeps mutex_, since another thread may drop the pool
// afterwards.
FrameBufferPool* CSocketImageEngine::Find(uint32_t key) {
  for (auto& pool : channels_)
    if (pool->key == key) return pool.get();
  return nullptr;
}

FrameBufferPool* CSocketImageEngine::Accepting(uint32_t source) {
  FrameBufferPool* pool = Find(source);
  return pool && CGvspAssembler::Accepts(*pool) ? pool : nullptr;
}

template <typename Fill>
uint32_t CSocketImageEngine::RunBatch(CGvspBatch& batch, Fill&& fill) {
  const CGvspBatch::ChannelLookup lookup = [this](uint32_t source) { return Accepting(source); };
  uint32_t delivered = 0;
  std::vector<std::string> notes;
  {
    // The lock spans Prepare, the receive and Process, so no pool the lookup found can be dropped,
    // rebuilt or trimmed in between.
    std::lock_guard<std::mutex> lock(mutex_);
    // The batch counts over its whole life, so only the growth is added: 500 before and 530 after
    // adds 30. This lets several batches share the engine's totals.
    const uint64_t placed = batch.PlacedPackets(), gathered = batch.GatheredPackets();
    batch.Prepare(lookup);
    const unsigned count = fill();
    delivered = count ? batch.Process(count, lookup) : 0;
    placed_ += batch.PlacedPackets() - placed;
    gathered_ += batch.GatheredPackets() - gathered;
    notes = TakeOverLimitNotes();
  }
  // Handed over without the lock; the camera API object raises the record on its worker, so
  // this receive thread never runs an application's handler.
  if (log_)
    for (const std::string& note : notes) log_(note);
  return delivered;
}

// Called with mutex_ held. It only builds the texts, because the log sink must run without the
// lock, and clears each pool's mark so that a drop is reported once.
std::vector<std::string> CSocketImageEngine::TakeOverLimitNotes() {
  std::vector<std::string> notes;
  for (auto& pool : channels_) {
    if (pool->overLimitToLog == 0) continue;
    const std::string declared =
        pool->overLimitToLog > UINT32_MAX ? "more than 4294967295" : std::to_string(pool->overLimitToLog);
    notes.push_back("stream from " + Ipv4ToText(pool->key) + ": frame of " + declared +
                    " bytes dropped, over the channel's limit of " + std::to_string(pool->frameLimit) +
                    " bytes (later ones are counted, not logged, until a frame fits)");
    pool->overLimitToLog = 0;
  }
  return notes;
}

// Reads until a batch comes back short. With 64 wanted, 64 received means there may be more, while
// 10 received, or -1 on an empty socket, ends the loop.
void CSocketImageEngine::Drain(int fd, CGvspBatch& batch) {
  for (;;) {
    int received = 0;
    unsigned wanted = 0;
    const uint32_t delivered = RunBatch(batch, [&] {
      wanted = batch.Wanted();
      // MSG_DONTWAIT is essential: RunBatch holds mutex_ here, and a blocking receive would stop
      // every pop until the next packet.
      received = ::recvmmsg(fd, batch.Messages(), wanted, MSG_DONTWAIT, nullptr);
      return received > 0 ? static_cast<unsigned>(received) : 0u;
    });
    // RunBatch has released mutex_ by now, so the listener may fetch frames from the engine.
    if (delivered && listener_) listener_();
    if (received < static_cast<int>(wanted)) return;  // the socket is empty
  }
}

uint32_t CSocketImageEngine::InjectDatagrams(std::span<const GvspDatagram> datagrams) {
  uint32_t delivered = 0;
  while (!datagrams.empty()) {
    unsigned taken = 0;
    // injectBatch_ is filled inside RunBatch, hence under mutex_. Scatter returns how many
    // datagrams it took, and the next round goes on behind them.
    delivered += RunBatch(injectBatch_, [&] { return taken = injectBatch_.Scatter(datagrams); });
    datagrams = datagrams.subspan(taken);
  }
  return delivered;
}

uint64_t CSocketImageEngine::PlacedPackets() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex_));
  return placed_;
}

uint64_t CSocketImageEngine::GatheredPackets() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex_));
  return gathered_;
}

bool CSocketImageEngine::WithPool(uint32_t channel, const std::function<void(FrameBufferPool&)>& use) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  // The callback runs under mutex_: it must not call engine methods that take that lock, nor keep
  // the reference after it returns.
  if (pool) use(*pool);
  return pool != nullptr;
}

std::map<uint32_t, CSocketImageEngine::FrameAccount> CSocketImageEngine::FrameAccounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Starts from the totals of dropped pools and adds the live ones: 100 frames queued in retired_
  // and 20 in the camera's present pool give 120.
  std::map<uint32_t, FrameAccount> accounts = retired_;
  for (const auto& pool : channels_) {
    FrameAccount& account = accounts[pool->key];
    account.queued += pool->framesQueued;
    account.droppedUnseen += pool->framesDroppedUnseen;
    account.stillQueued += pool->QueuedUnseen();
  }
  return accounts;
}

bool CSocketImageEngine::IsChannelOpen(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  return pool && pool->open;
}

bool CSocketImageEngine::OpenChannel(uint32_t channel, uint32_t, uint32_t frameCount) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An existing pool keeps its records, limit and buffer mode, and frameCount is ignored.
  if (FrameBufferPool* pool = Find(channel)) {
    pool->open = true;  // a channel closed while an image was out is taken up again
    return true;
  }
  if (frameCount == 0) return false;
  std::unique_ptr<FrameBufferPool> pool(new (std::nothrow) FrameBufferPool);
  if (!pool || !pool->Init(frameCount, true)) return false;
  pool->key = channel;
  pool->frameLimit = frameLimit_;
  pool->open = true;
  pool->poolAllocates = true;
  try {
    channels_.push_back(std::move(pool));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// May free the pool, so callers must not touch it or its records afterwards. Counts move to
// retired_ before the erase, and frames still queued unseen become dropped ones: 3 dropped and 2
// queued are kept as 5.
void CSocketImageEngine::DropIfUnused(FrameBufferPool* pool) {
  if (pool->AnyOut()) return;
  FrameAccount& retired = retired_[pool->key];
  retired.queued += pool->framesQueued;
  retired.droppedUnseen += pool->framesDroppedUnseen + pool->QueuedUnseen();
  channels_.erase(std::find_if(channels_.begin(), channels_.end(), [&](const auto& p) { return p.get() == pool; }));
}

void CSocketImageEngine::CloseChannel(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  if (!pool) return;
  pool->open = false;
  // Frames nobody has yet are dropped; records the application has stay until they return.
  pool->ClearReady();
  pool->AbandonReceiving();
  DropIfUnused(pool);
}

bool CSocketImageEngine::Owns(FrameBufferPool& pool, const FrameRecord* record) { return pool.Contains(record); }

FrameBufferPool* CSocketImageEngine::LenderOf(const FrameRecord* record) {
  for (auto& pool : channels_)
    if (pool->Contains(record)) return pool.get();
  return nullptr;
}

bool CSocketImageEngine::GetImageInfo(uint32_t channel, FrameRecord** record) {
  std::lock_guard<std::mutex> lock(mutex_);
  *record = nullptr;
  FrameBufferPool* pool = Find(channel);
  if (!pool || !pool->open) return false;
  FrameRecord* oldest = pool->OldestReady();
  *record = oldest;
  if (!oldest) return false;
  oldest->delivered = 1;
  pool->imageOut = true;
  return true;
}

bool CSocketImageEngine::PopImage(uint32_t, FrameRecord* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The record goes back to the pool that lent it: the camera may have another address by
  // now, and its channel there is another one.
  FrameBufferPool* pool = LenderOf(record);
  if (!pool) return false;
  const bool released = pool->Release(record->index);
  if (released) record->delivered = 0;
  // Recomputed, not just cleared, because the application may still have other records of this
  // pool. It must precede DropIfUnused, which can free the pool.
  pool->imageOut = pool->AnyDelivered();
  // A closed channel lives until its last image has come back.
  if (!pool->open) DropIfUnused(pool);
  return released;
}

bool CSocketImageEngine::HoldImage(uint32_t channel, FrameRecord* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  // Unlike PopImage, this needs an open channel and a record from that channel's own pool.
  if (!pool || !pool->open || !Owns(*pool, record)) return false;
  return pool->Hold(record->index);
}

void CSocketImageEngine::ClearImageBuffer(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  if (pool && pool->open) pool->ClearReady();
}

bool CSocketImageEngine::IsBufferEmpty(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  // An unknown or closed channel counts as empty, in line with IsBufferFull (false) and
  // GetPendingImagesCount (0).
  return !pool || !pool->open || pool->IsEmpty();
}

bool CSocketImageEngine::IsBufferFull(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  return pool && pool->open && pool->IsFull();
}

uint32_t CSocketImageEngine::GetPendingImagesCount(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  return pool && pool->open ? pool->ReadyCount() : 0;
}

bool CSocketImageEngine::ResetImageQueue(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  // The records are rebuilt: not while the application reads or holds one.
  if (!pool || pool->AnyOut()) return false;
  // With all three flags false, SetPayloadSize and AddToUserImageQueue refuse until InitImageQueue
  // succeeds.
  pool->userBuffersComplete = pool->poolAllocates = pool->awaitingUserBuffers = false;
  pool->Init(0, true);
  pool->userBuffersAdded = 0;
  pool->payloadSize = 0;
  return true;
}

bool CSocketImageEngine::InitImageQueue(uint32_t channel, uint32_t count, uint8_t allocates) {
  const bool poolAllocates = allocates != 0;
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  if (!pool || count == 0 || pool->AnyOut()) return false;
  pool->userBuffersComplete = false;
  pool->userBuffersAdded = 0;
  if (!pool->Init(count, poolAllocates)) {
    pool->poolAllocates = pool->awaitingUserBuffers = false;
    return false;
  }
  pool->poolAllocates = poolAllocates;
  // Without pool allocation the queue now waits for exactly count application buffers, and
  // SetPayloadSize fails until the last one is added.
  pool->awaitingUserBuffers = !poolAllocates;
  return true;
}

bool CSocketImageEngine::AddToUserImageQueue(uint32_t channel, void* buffer, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  if (!pool || !pool->awaitingUserBuffers || !buffer || size == 0 || pool->userBuffersAdded >= pool->RecordCount())
    return false;
  // Buffers fill the records in order. With 3 records the calls use indexes 0, 1 and 2; the third
  // completes the set and a fourth is refused.
  pool->SetUserBuffer(pool->userBuffersAdded++, static_cast<uint8_t*>(buffer), size);
  if (pool->userBuffersAdded == pool->RecordCount()) {
    pool->userBuffersComplete = true;
    pool->awaitingUserBuffers = false;
  }
  return true;
}

uint64_t CSocketImageEngine::GetStatistic(uint32_t channel, uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  // 0 is also the answer for an unknown channel or any other statistic address.
  return pool && address == kStatisticFramesOverLimit ? pool->framesOverLimit : 0;
}

bool CSocketImageEngine::SetFrameSizeLimit(uint32_t channel, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  if (!pool) return false;
  pool->frameLimit = bytes;
  // Only buffers the pool allocated are trimmed; application buffers keep their size.
  if (pool->poolAllocates) pool->TrimToLimit();
  return true;
}

bool CSocketImageEngine::RaiseFrameSizeLimit(uint32_t channel, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  if (!pool) return false;
  // Never lowers the limit: with 1000 set, raising to 500 leaves 1000 and raising to 2000 gives
  // 2000.
  pool->frameLimit = std::max(pool->frameLimit, bytes);
  return true;
}

bool CSocketImageEngine::SetPayloadSize(uint32_t channel, uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  FrameBufferPool* pool = Find(channel);
  if (!pool) return false;
  if (!pool->poolAllocates) {
    if (!pool->userBuffersComplete) return false;
    // Every buffer is checked before the size is stored, so a refusal changes nothing: capacities
    // of 1000 and 800 refuse 900.
    for (uint32_t i = 0; i < pool->RecordCount(); ++i)
      if (pool->Capacity(i) < size) return false;  // an application buffer is never written past its end
    pool->payloadSize = size;
    return true;
  }
  // Stored before the buffers are fitted, so the new size stays even when false is returned. One
  // record that fails does not keep the others from being fitted.
  pool->payloadSize = size;
  bool ok = true;
  // Free records get their buffers now; the others when their next frame starts (a record
  // the application has, or one being received into, keeps its buffer until then).
  for (uint32_t i = 0; i < pool->RecordCount(); ++i)
    if (!pool->Fit(i, size)) ok = false;
  return ok;
}

}  // namespace lmvx
