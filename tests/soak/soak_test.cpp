// A randomized soak of the application's side of the C interface: several application threads
// pick calls at random (connect, disconnect, lookups, features, acquisition, registers and
// memory, the image queue, reading and processing images, deleting and finding devices again,
// moving a camera to another address), event handlers call back at random (also image calls
// and deletes on the worker), and the cameras misbehave (soak_world.h); the run is done with
// the library's own GigE Vision engine and then with the filter-driver engine. It checks what
// lmvx.h promises, each the moment it breaks: every call ends within its bound, events come
// only on the worker or inside the application's own call and never for a deleted device, a
// device's connection events come in the order its connection changed and none says
// "connected" of a connection that had ended (judged by the library's decision), a
// get does not lose a queued frame, image bytes are the camera's for that block until the
// pop, a popped image stays popped, images got before an address change pop, a Connect with
// nothing in its way succeeds; once the threads stop, the connection events agree with
// IsConnected, and with everything popped, disconnected and deleted nothing is lent or left
// open and the allocated bytes are back near where they were. A run goes on until it has done
// enough work (up to four times its length). docs/testing.md lists the rules.
//
// LMVX_SOAK_SEED replays a run's choices (timing still differs), LMVX_SOAK_SECONDS sets how long
// the threads run (default 10), LMVX_SOAK_SKIP names rules to report without failing.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "acquisition/filter_driver_requests.h"
#include "acquisition/frame_buffer_pool.h"
#include "acquisition/socket_image_engine.h"
#include "control/device_calls.h"
#include "control/event_hub.h"
#include "control/lumivex_api.h"
#include "device/device.h"
#include "lumivex/lmvx.h"
#include "soak/soak_account.h"
#include "soak/soak_memory.h"
#include "soak/soak_watchdog.h"
#include "soak/soak_world.h"
#include "support/drivers/sim_faults.h"
#include "support/drivers/sim_filter_driver.h"

namespace lmvx::soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds of a call, waiting included: the library runs one GVCP exchange at a time, so a call
// may queue behind other threads' exchanges with a silent camera (3 s each). Connect and
// Disconnect of one device the application makes one at a time.
constexpr double kCallBound = 20.0;  // any call but Connect and Disconnect
// Connect: discovery (1 s), control (3 s), one step the camera leaves unanswered (3 s) and the
// release after it (3 s), plus late answers and the queue.
constexpr double kConnectBound = 30.0;
constexpr double kLibraryThreadBound = 0.25;  // a handler's call on the worker fails at once
constexpr double kExitBound = 15.0;
// A wait may end this much after its time-out: a loaded machine can leave a woken thread
// unscheduled for seconds.
constexpr double kWaitSlack = 5.0;
constexpr double kHeartbeatSeconds = 0.25;
// Allocated bytes a run may keep once everything is given back (LMVX_SOAK_MEMORY_SLACK_KB).
// Clean runs keep at most 141 KiB under ASan, 298 KiB in release, sampled once the test
// cameras are idle: about 2.6 times the most.
constexpr uint64_t kMemorySlackKb = 768;

// ---- Settings ---------------------------------------------------------------------------

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// Rules named in LMVX_SOAK_SKIP (comma-separated) are reported, not failed.
bool RuleSkipped(const std::string& rule) {
  static const std::set<std::string> skipped = [] {
    std::set<std::string> names;
    std::stringstream list(std::getenv("LMVX_SOAK_SKIP") != nullptr ? std::getenv("LMVX_SOAK_SKIP") : "");
    for (std::string name; std::getline(list, name, ',');)
      if (!name.empty()) names.insert(name);
    return names;
  }();
  return skipped.count(rule) != 0;
}

// ---- Counts -----------------------------------------------------------------------------

enum Count {
  kConnects, kConnectsOk, kDisconnects, kLookups, kFeatureReads, kFeatureWrites, kAcquisitionCommands,
  kNodeCalls, kRegisterCalls, kWaits, kWaitsOk, kImages, kBytesChecked, kHolds, kPops, kPopsRefused, kReads,
  kProcessed, kDeletes, kRediscoveries, kStatusCalls, kEventConnected, kEventDisconnected, kEventLog,
  kEventNotification, kEventsOnLibraryThreads, kHandlerCallBacks, kHandlerConnects, kHandlerDisconnects,
  kHandlerFeatureReads, kHandlerLists, kHandlerDeletes, kHandlerImageCalls, kImagesU3v, kFramesChecked,
  kAddressChanges, kMemoryWrites, kConnectsChecked, kSizeRecords, kImageCallsBeside, kEmptyGetsBesideImage,
  kWorkerChunkGets, kCountKinds
};
constexpr const char* kCountNames[kCountKinds] = {
    "connects", "connects ok", "disconnects", "lookups", "feature reads", "feature writes", "acquisition commands",
    "node calls", "register calls", "waits", "waits ok", "images", "image bytes checked", "holds", "pops",
    "pops refused", "reads", "processed", "deletes", "rediscoveries", "status calls", "events connected",
    "events disconnected", "events log", "events notification", "events on library threads", "handler call-backs",
    "handler connects", "handler disconnects", "handler feature reads", "handler lists", "handler deletes",
    "handler image calls", "USB3 Vision images", "gets checked for lost frames", "address changes", "memory writes", "connects that had to succeed", "records of a refused PayloadSize on the worker",
    "image calls beside another thread's on the device", "gets that found nothing beside an image out",
    "chunk-mode gets asked of the worker"};
std::array<std::atomic<uint64_t>, kCountKinds> g_counts{};
// Milliseconds the application threads spent in each kind of call (RunAppThread's order).
constexpr int kCallKinds = 23;
std::array<std::atomic<uint64_t>, kCallKinds> g_callTime{};

void Add(Count count, uint64_t n = 1) { g_counts[count] += n; }

std::mutex g_skippedMutex;
std::map<std::string, uint64_t> g_skippedBreaks;
SoakWorld* g_world = nullptr;

std::string CountsText() {
  std::ostringstream out;
  out << "soak counts:";
  for (int i = 0; i < kCountKinds; ++i) out << (i % 6 == 0 ? "\n  " : ", ") << kCountNames[i] << " " << g_counts[i];
  out << "\n  milliseconds per kind of call:";
  for (int i = 0; i < kCallKinds; ++i) out << " " << g_callTime[i];
  if (g_world != nullptr) out << "\n  " << g_world->Counts();
  std::lock_guard<std::mutex> lock(g_skippedMutex);
  for (const auto& [rule, times] : g_skippedBreaks) out << "\n  rule " << rule << " broken " << times << " times (skipped)";
  return out.str();
}

// A rule broke: the run fails, unless the rule is skipped (then the first few are printed).
void Broken(const std::string& rule, const std::string& what) {
  if (!RuleSkipped(rule)) Fail("[" + rule + "] " + what);
  std::lock_guard<std::mutex> lock(g_skippedMutex);
  if (++g_skippedBreaks[rule] <= 3) std::fprintf(stderr, "soak: [%s] (skipped) %s\n", rule.c_str(), what.c_str());
}

// ---- The application's model of what it has ---------------------------------------------

thread_local bool tlsAppThread = false;
std::atomic<bool> g_handlersCallBack{false};
std::atomic<LmvxCameraAPI> g_api{nullptr};
std::atomic<LmvxImageProcAPI> g_imageProc{nullptr};
uint64_t g_seed = 0;

// An image the application has: what the camera sent for it and where its bytes are.
struct ImageRecord {
  uint64_t id = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t missing = 0;
  uint64_t timestamp = 0;  // host time at the leader: every frame has one
  bool held = false;
  uint64_t connectionChanges = 0;  // the device's count when the image was got
  uint64_t plugChanges = 0;        // its USB3 Vision camera's unplugs and replugs by then
  bool duringConnectionCall = false;  // got while a Connect or Disconnect of the device ran
};

struct DeviceEntry {
  enum State { kLive, kDeleting, kDeleted };
  LmvxDevice handle = nullptr;
  bool u3v = false;
  std::string serial;
  uint32_t ip = 0;
  uint64_t mac = 0;
  int gigeCamera = -1;  // the world's GigE Vision camera
  uint64_t record = 0;  // the library's connection record of the device object (its identity)

  std::mutex mutex;  // uses, inConnect and state
  std::condition_variable changed;
  std::map<std::thread::id, int> uses;  // threads inside a call on the handle
  // Threads inside the library's Connect of this device, since when: a handler may delete the
  // device under them (the library keeps it alive until their calls return).
  std::map<std::thread::id, Clock::time_point> inConnect;
  State state = kLive;

  // The images the application has. Gets, holds and reads of one device run at once on several
  // threads (they share the ledger); a pop, and a check that needs no other image call
  // meanwhile, takes it alone, so no thread reads an image another thread pops. The map is the
  // soak's own: recordsMutex guards it and is never held across a library call.
  std::shared_mutex ledger;
  std::atomic<int> sharingLedger{0};  // threads inside an image call with the ledger shared
  std::mutex recordsMutex;
  std::map<LmvxImageInfo, ImageRecord> images;
  // Node handles live until the device connects again: users share it, Connect takes it alone.
  std::shared_mutex nodes;
  // The application connects and disconnects a device one call at a time, so each call is
  // held to its own bound rather than to a queue of other threads' calls.
  std::shared_mutex connecting;

  std::mutex eventMutex;
  uint32_t lastConnectionEvent = 0;  // 1 connected, 2 disconnected; 0 none yet
  // Connects, disconnects and connection events so far: after one, the next get that finds a
  // frame refills the current image (lmvx.h), though it was not popped.
  std::atomic<uint64_t> connectionChanges{0};
  // Connection changes made by other threads than a Connect's own (handlers, address changes).
  std::atomic<uint64_t> touches{0};
  // Connect and Disconnect calls on the device under way (any thread, handlers included): while
  // one runs, the stream may be set up again under a get.
  std::atomic<int> connectionCalls{0};
  // When (g_order) the latest Connect call began and the latest Disconnect by an application
  // thread returned: a GigE Vision device ends that Disconnect not connected, and only a
  // Connect begun after it connects it again.
  std::atomic<uint64_t> connectBegan{0};
  std::atomic<uint64_t> disconnectDone{0};
};
std::atomic<uint64_t> g_order{0};

// A Connect or Disconnect call on the device: counted as a connection change from before it
// starts, and as under way until it returns.
class ConnectionCall {
 public:
  ConnectionCall(DeviceEntry& entry, bool connect) : entry_(entry), connect_(connect) {
    ++entry_.connectionCalls;
    ++entry_.connectionChanges;
    if (connect_) entry_.connectBegan = ++g_order;
  }
  ~ConnectionCall() {
    // On the worker a Disconnect does nothing (lmvx.h).
    if (!connect_ && tlsAppThread) entry_.disconnectDone = ++g_order;
    ++entry_.connectionChanges;  // a get during the call saw the count of its start
    --entry_.connectionCalls;
  }
  ConnectionCall(const ConnectionCall&) = delete;
  ConnectionCall& operator=(const ConnectionCall&) = delete;

 private:
  DeviceEntry& entry_;
  bool connect_;
};
using Entry = std::shared_ptr<DeviceEntry>;

// The locks of device entries this thread holds, and whether alone (a handler runs inside its
// thread's calls).
thread_local std::vector<std::pair<const void*, bool>> tlsHeld;
// The device a handler may delete although this thread is inside a call on it: Connect and
// Disconnect, whose events arrive just before they return.
thread_local const DeviceEntry* tlsMayDelete = nullptr;

bool HeldHere(const void* lock) {
  return std::any_of(tlsHeld.begin(), tlsHeld.end(), [&](const auto& held) { return held.first == lock; });
}
bool HeldAlone(const void* lock) {
  return std::find(tlsHeld.begin(), tlsHeld.end(), std::make_pair(lock, true)) != tlsHeld.end();
}

template <typename Lock>
class Marked {
 public:
  Marked(Lock lock, const void* what) : lock_(std::move(lock)), what_(what, kAlone) {
    if (lock_.owns_lock()) tlsHeld.push_back(what_);
  }
  ~Marked() {
    if (lock_.owns_lock()) tlsHeld.erase(std::find(tlsHeld.begin(), tlsHeld.end(), what_));
  }
  bool Owns() const { return lock_.owns_lock(); }

 private:
  static constexpr bool kAlone = std::is_same_v<Lock, std::unique_lock<std::shared_mutex>>;
  Lock lock_;
  std::pair<const void*, bool> what_;
};
using Exclusive = Marked<std::unique_lock<std::shared_mutex>>;
using Shared = Marked<std::shared_lock<std::shared_mutex>>;

// A thread's call on a device handle: refused once the device is being deleted.
class Use {
 public:
  explicit Use(Entry entry) : entry_(std::move(entry)) {
    if (!entry_) return;
    std::lock_guard<std::mutex> lock(entry_->mutex);
    if (entry_->state != DeviceEntry::kLive) return;
    ++entry_->uses[std::this_thread::get_id()];
    ok_ = true;
  }
  ~Use() {
    if (!ok_) return;
    std::lock_guard<std::mutex> lock(entry_->mutex);
    auto it = entry_->uses.find(std::this_thread::get_id());
    if (--it->second == 0) entry_->uses.erase(it);
    entry_->changed.notify_all();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  Entry entry_;
  bool ok_ = false;
};

class Model {
 public:
  // Discovery destroys the devices it cannot use (types 3 and 4) at the start of every cycle:
  // their handles are never kept, and no list is read while a discovery runs.
  std::shared_mutex discovery;

  // Adds the usable devices GetAllDevices lists that the model does not know yet.
  void Sync(LmvxCameraAPI api) {
    std::shared_lock<std::shared_mutex> noDiscovery(discovery);
    std::lock_guard<std::mutex> lock(mutex_);
    LmvxDevice* list = nullptr;
    uint32_t count = 0;
    {
      CallScope call("GetAllDevices", kCallBound);
      lmvx_ICameraAPI_GetAllDevices(api, &list, &count);
    }
    const std::vector<LmvxDevice> devices(list, list + count);
    for (LmvxDevice device : devices) {
      if (device == nullptr) Broken("lists", "GetAllDevices listed a null device");
      const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e->handle == device; });
      if (known || device == nullptr || deleting_.count(device) != 0) continue;
      CallScope call("device identity", kCallBound);
      const uint32_t type = lmvx_IDevice_GetDeviceType(device);
      if (type != 1 && type != 2) continue;
      auto entry = std::make_shared<DeviceEntry>();
      entry->handle = device;
      entry->u3v = lmvx_IDevice_IsU3VDevice(device);
      entry->serial = lmvx_IDevice_GetSerialNumber(device);
      entry->ip = lmvx_IDevice_GetIpAddress(device);
      entry->mac = lmvx_IDevice_GetMacAddress(device);
      if (const auto listed = CDeviceCalls::Instance().Enter(device)) entry->record = listed.get()->ConnectionEvents()->Id();
      for (int i = 0; g_world != nullptr && !entry->u3v && i < SoakWorld::kGigeCameras; ++i)
        if (g_world->GigeAddress(i) == entry->ip) entry->gigeCamera = i;
      entries_.push_back(std::move(entry));
    }
  }
  Entry Find(LmvxDevice device) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
      if (e->handle == device) return e;
    return nullptr;
  }
  // By the device object's connection record, whatever device took its address since: the
  // event was decided after the device's delete had returned.
  bool DecidedAfterDelete(uint64_t record, uint64_t decision) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = deletedRecords_.find(record);
    return record != 0 && it != deletedRecords_.end() && decision > it->second;
  }
  Entry Pick(std::mt19937_64& random, bool u3vOnly = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Entry> choice;
    for (const Entry& e : entries_)
      if (!u3vOnly || e->u3v) choice.push_back(e);
    if (choice.empty()) return nullptr;
    return choice[std::uniform_int_distribution<size_t>(0, choice.size() - 1)(random)];
  }
  std::vector<Entry> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // Before the delete is called: the device leaves the model (its events are judged by
  // DecidedAfterDelete once the call returned).
  void MarkDeleted(const Entry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
    deleting_.insert(entry->handle);
    deletedRecords_.emplace(entry->record, UINT64_MAX);
  }
  // The delete returned: a device listed at that address from now on is a new one.
  // Read after the call: every decision to deliver an event of the device came before.
  void DeleteReturned(const Entry& entry) {
    const uint64_t decisions = DeliveryDecisionsSoFar();
    std::lock_guard<std::mutex> lock(mutex_);
    deleting_.erase(entry->handle);
    if (auto it = deletedRecords_.find(entry->record); it != deletedRecords_.end()) it->second = decisions;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    deleting_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;    // live and being deleted
  std::set<LmvxDevice> deleting_;  // delete under way: still listed, never taken up again
  // Connection records of every device deleted, with the library's count of delivery
  // decisions once its delete returned (none yet while it runs).
  std::map<uint64_t, uint64_t> deletedRecords_;
};
Model g_model;

// ---- Checks of image bytes ---------------------------------------------------------------

// The byte the camera sent at `offset` of block `id`: the GigE Vision test camera's pattern
// (block id in the first four bytes), the USB3 Vision driver's four bytes of the block id over
// and over.
uint8_t SentByte(bool u3v, uint64_t id, uint64_t offset) {
  if (u3v) return static_cast<uint8_t>(id >> (8 * (offset % 4)));
  const uint32_t block = static_cast<uint32_t>(id);
  if (offset < 4) return static_cast<uint8_t>(block >> (24 - 8 * offset));
  return static_cast<uint8_t>((offset * 7 + block) % 251);
}

// Bytes of a frame with missing packets may be zero where a packet never came: each lost
// packet is one run of zero bytes, so the runs of zeros that hide sent bytes are at most as
// many as the packets the library reports missing.
// Gives the first fault as text, empty when the bytes are the camera's.
std::string ByteFault(const DeviceEntry& entry, const ImageRecord& record, const uint8_t* data, const char* where) {
  // A frame whose leader gives a geometry no line of which lies inside its bytes (a hostile
  // leader) has no line pointer (lmvx.h): nothing to read.
  if (data == nullptr) return {};
  const auto broken = [&](uint64_t i, const char* what) {
    char text[320];
    std::snprintf(text, sizeof text, "%s: device %s block %llu byte %llu of %u is 0x%02x, the camera sent 0x%02x%s",
                  where, entry.serial.c_str(), static_cast<unsigned long long>(record.id),
                  static_cast<unsigned long long>(i), record.size, data[i], SentByte(entry.u3v, record.id, i), what);
    return std::string(text);
  };
  uint32_t zeroRuns = 0;
  bool runCounted = false;  // the current run of zero bytes hides a sent byte
  for (uint64_t i = 0; i < record.size; ++i) {
    const uint8_t sent = SentByte(entry.u3v, record.id, i);
    if (data[i] != 0) runCounted = false;
    if (data[i] == sent) continue;
    if (data[i] != 0) return broken(i, "");
    if (!runCounted && ++zeroRuns > record.missing)
      return broken(i, record.missing == 0 ? " (no packet reported missing)" : " (more runs of zeros than packets missing)");
    runCounted = true;
  }
  Add(kBytesChecked, record.size);
  return {};
}

void CheckBytes(const DeviceEntry& entry, const ImageRecord& record, const uint8_t* data, const char* where) {
  const std::string fault = ByteFault(entry, record, data, where);
  if (!fault.empty()) Broken("image-bytes", fault);
}

// ---- Deleting a device -------------------------------------------------------------------

// Deletes a USB3 Vision device. An application thread waits until no other thread is inside
// a call on it. A handler deletes it also while other threads are inside its Connect (the
// library keeps the device until their calls return) and gives up when another thread is
// elsewhere in a call on it, or entered Connect only just now (it may not have reached the
// library yet).
constexpr auto kSettledInConnect = 20ms;

bool DeleteDevice(LmvxCameraAPI api, const Entry& entry, bool fromHandler) {
  const auto me = std::this_thread::get_id();
  {
    std::unique_lock<std::mutex> lock(entry->mutex);
    if (entry->state != DeviceEntry::kLive) return false;
    const auto others = [&] {
      return std::any_of(entry->uses.begin(), entry->uses.end(), [&](const auto& use) { return use.first != me; });
    };
    const auto othersOutsideConnect = [&] {
      const auto now = Clock::now();
      return std::any_of(entry->uses.begin(), entry->uses.end(), [&](const auto& use) {
        if (use.first == me) return false;
        const auto connecting = entry->inConnect.find(use.first);
        return connecting == entry->inConnect.end() || use.second != 1 || now - connecting->second < kSettledInConnect;
      });
    };
    // Inside this thread's own call on the device only when that call is its Connect or
    // Disconnect alone (their events come after their work), never a call around them.
    const auto mine = entry->uses.find(me);
    if (mine != entry->uses.end() && (tlsMayDelete != entry.get() || mine->second != 1)) return false;
    if (fromHandler && othersOutsideConnect()) return false;
    // From here no new call starts on the device.
    entry->state = DeviceEntry::kDeleting;
    if (!fromHandler && !entry->changed.wait_for(lock, std::chrono::duration<double>(3 * kCallBound * BoundSlack()),
                                                 [&] { return !others(); }))
      Fail("a delete waited too long for the other threads' calls on device " + entry->serial);
  }
  // Just before the delete is called: no event may name the device from now on.
  g_model.MarkDeleted(entry);
  // Its images go with it: nobody reads them any more (every reader is inside a call).
  if (HeldHere(&entry->ledger)) Fail("soak: a delete inside an image call of the same device");
  {
    std::unique_lock<std::shared_mutex> ledger(entry->ledger);
    std::lock_guard<std::mutex> records(entry->recordsMutex);
    entry->images.clear();
  }
  {
    CallScope call(fromHandler ? "handler DeleteU3VDevice" : "DeleteU3VDevice", kCallBound);
    lmvx_ICameraAPI_DeleteU3VDevice(api, entry->handle);
  }
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->state = DeviceEntry::kDeleted;
  }
  g_model.DeleteReturned(entry);
  Add(fromHandler ? kHandlerDeletes : kDeletes);
  return true;
}

bool GetImage(const Entry& entry, bool handler = false, bool alone = false);
void HoldImage(const Entry& entry, bool handler = false);
bool PopImages(const Entry& entry, std::mt19937_64& random, bool all, bool handler = false);

// ---- The event handler --------------------------------------------------------------------

std::mt19937_64& HandlerRandom() {
  static std::atomic<uint64_t> next{0};
  thread_local std::mt19937_64 random(g_seed * 7919 + ++next);
  return random;
}

// The run is past its set length and goes on until its floors are met.
std::atomic<bool> g_extending{false};

// Whether some application thread is inside the device's Connect.
bool Connecting(const Entry& entry) {
  std::lock_guard<std::mutex> lock(entry->mutex);
  return !entry->inConnect.empty();
}

// A device some application thread is inside Connect of, if any.
std::optional<Entry> InConnect() {
  for (const Entry& entry : g_model.All()) {
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (!entry->inConnect.empty()) return entry;
  }
  return std::nullopt;
}

// A GigE Vision device streaming chunk frames whose next get an application thread asked the
// worker's handlers to make (ChunkFramesForTheWorker), if any.
std::mutex g_askedOfWorkerMutex;
Entry g_askedOfWorker;

bool AskedOfWorker(const Entry& entry) {
  std::lock_guard<std::mutex> lock(g_askedOfWorkerMutex);
  return g_askedOfWorker == entry;
}

// On the worker, whatever the event: the get asked for, made with no other image call of the
// device meanwhile, as the watch for a vanished frame needs. While another thread is at that
// device's images, it is left to the next event.
void GetAskedOfWorker() {
  Entry asked;
  {
    std::lock_guard<std::mutex> lock(g_askedOfWorkerMutex);
    asked = g_askedOfWorker;
  }
  if (!asked || !GetImage(asked, true, true)) return;
  {
    std::lock_guard<std::mutex> lock(g_askedOfWorkerMutex);
    if (g_askedOfWorker == asked) g_askedOfWorker.reset();
  }
  Add(kWorkerChunkGets);
}

void CallBack(LmvxCameraAPI api, LmvxDevice device, uint32_t code) {
  std::mt19937_64& random = HandlerRandom();
  Entry target = device != nullptr ? g_model.Find(device) : nullptr;
  if (!target) target = g_model.Pick(random);
  if (!target) return;
  const double bound = tlsAppThread ? kCallBound : kLibraryThreadBound;
  Add(kHandlerCallBacks);
  // A camera lost: the application often lets its device go at once, while its other threads
  // may still be inside calls on it.
  const bool lost = code == 2 && target->handle == device && target->u3v;
  int kind = std::uniform_int_distribution<int>(0, 5)(random);
  // Events on the worker are few: there the feature read (which must fail at once) and the
  // image calls come often, the feature read always while another thread is inside a Connect
  // (which holds that device's node map).
  if (!tlsAppThread) {
    const int often = std::uniform_int_distribution<int>(0, 2)(random);
    if (often == 0 || InConnect()) kind = 2;
    else if (often == 1) kind = 5;
  }
  // Past the set length, while the floors are not met, the kind done least so far comes first.
  if (g_extending && std::uniform_int_distribution<int>(0, 1)(random) == 0) {
    const Count done[] = {kHandlerConnects, kHandlerDisconnects, kHandlerFeatureReads, kHandlerLists};
    kind = 0;
    for (int k = 1; k < 4; ++k)
      if (g_counts[done[k]] < g_counts[done[kind]]) kind = k;
    if (g_counts[kHandlerImageCalls] < g_counts[done[kind]]) kind = 5;
  }
  // Inside the device's own Disconnect its "disconnected" is often undone at once (lmvx.h
  // allows it): the reconnection's events come after it, and the Disconnect's own record of
  // the older change must not.
  if (code == 2 && target->handle == device && HeldHere(&target->connecting) &&
      std::uniform_int_distribution<int>(0, 2)(random) == 0)
    kind = 0;
  // A device lost while another thread connects it is let go at once.
  switch (lost && (std::uniform_int_distribution<int>(0, 1)(random) == 0 || Connecting(target)) ? 4 : kind) {
    case 0: {
      Use use(target);
      if (!use || HeldHere(&target->nodes)) return;
      // Inside this device's own Disconnect the handler reconnects at once (its events come
      // after the call's work); elsewhere only when no other call is under way.
      const bool inOwnCall = HeldHere(&target->connecting);
      Exclusive connecting(inOwnCall ? std::unique_lock<std::shared_mutex>()
                                     : std::unique_lock<std::shared_mutex>(target->connecting, std::try_to_lock),
                           &target->connecting);
      if (!inOwnCall && !connecting.Owns()) return;
      Exclusive nodes(std::unique_lock<std::shared_mutex>(target->nodes, std::try_to_lock), &target->nodes);
      if (!nodes.Owns()) return;
      CallScope call(tlsAppThread ? "handler Connect" : "handler Connect on a library thread",
                     tlsAppThread ? kConnectBound : bound);
      ConnectionCall connectionCall(*target, true);
      ++target->touches;
      lmvx_IDevice_Connect(target->handle);
      Add(kHandlerConnects);
      break;
    }
    case 1: {
      Use use(target);
      if (!use) return;
      // Inside this device's own Connect or Disconnect the handler disconnects at once (its
      // events come after the call's work); elsewhere only when no other call is under way.
      const bool inOwnCall = HeldHere(&target->connecting);
      Exclusive connecting(inOwnCall ? std::unique_lock<std::shared_mutex>()
                                     : std::unique_lock<std::shared_mutex>(target->connecting, std::try_to_lock),
                           &target->connecting);
      if (!inOwnCall && !connecting.Owns()) return;
      CallScope call(tlsAppThread ? "handler Disconnect" : "handler Disconnect on a library thread",
                     tlsAppThread ? kConnectBound : bound);
      ConnectionCall connectionCall(*target, false);
      ++target->touches;
      lmvx_IDevice_Disconnect(target->handle);
      Add(kHandlerDisconnects);
      break;
    }
    case 2: {
      // On the worker, mostly a device another thread is connecting: its Connect holds the
      // node map while it reads the description, and the worker must not wait for that.
      const Entry reading = tlsAppThread ? target : InConnect().value_or(target);
      Use use(reading);
      if (!use) return;
      int64_t width = 0;
      CallScope call(tlsAppThread ? "handler feature read" : "handler feature read on a library thread", bound);
      const bool read = lmvx_IDevice_GetIntegerNodeValue(reading->handle, "Width", &width);
      // On the worker a function that talks to a camera fails at once: feature functions
      // return false (lmvx.h).
      if (read && !tlsAppThread && CLumivexAPI::OnAnyWorker())
        Broken("worker-call", "device " + reading->serial + ": a handler's feature read on the worker succeeded");
      Add(kHandlerFeatureReads);
      break;
    }
    case 3: {
      LmvxDevice* list = nullptr;
      uint32_t count = 0;
      CallScope call("handler GetAllDevices", bound);
      lmvx_ICameraAPI_GetAllDevices(api, &list, &count);
      for (uint32_t i = 0; i < count; ++i)
        if (list[i] == nullptr) Broken("lists", "GetAllDevices in a handler listed a null device");
      Add(kHandlerLists);
      break;
    }
    case 4:
      if (target->u3v && (lost || std::uniform_int_distribution<int>(0, 2)(random) == 0)) DeleteDevice(api, target, true);
      break;
    case 5: {  // the image queue, also on the worker: image calls read only the library's state
      const int what = std::uniform_int_distribution<int>(0, 2)(random);
      if (what == 0) GetImage(target, true);
      if (what == 1) HoldImage(target, true);
      if (what == 2) PopImages(target, random, false, true);
      Add(kHandlerImageCalls);
      break;
    }
  }
}

// What an event says of its device's connection, by its code and, for a log record, its text.
ConnectionNews NewsOf(uint32_t code, const lmvx_EventData* data) {
  if (code == 1) return ConnectionNews::kConnected;
  if (code == 2) return ConnectionNews::kDisconnected;
  if (code != 3 || data == nullptr || data->text == nullptr) return ConnectionNews::kNone;
  static const std::pair<const char*, ConnectionNews> kRecords[] = {
      {"Connected to device.", ConnectionNews::kConnected},
      {"Disconnected from device.", ConnectionNews::kDisconnected},
      {"Heartbeat Timeout. Lost connection to device.", ConnectionNews::kDisconnected}};
  const std::string text = data->text;
  for (const auto& [message, news] : kRecords)
    if (text.size() >= std::strlen(message) && text.compare(text.size() - std::strlen(message), std::string::npos, message) == 0)
      return news;
  return ConnectionNews::kNone;
}

// The newest change each device record's connection events reported so far.
std::mutex g_reportedMutex;
std::map<uint64_t, uint64_t> g_reportedChange;

// A device's connection events, judged by the library's decision to deliver each (what its
// hub saw under the device record's lock), not by the handler's moment: another thread may
// change the connection between the two. Each reports a change no older than the last one
// reported for that device object ("connected" and its record share one), a "connected"
// only while its connection was the device's latest change, and none of a deleted device.
void JudgeConnectionEvent(LmvxDevice device, uint32_t code, const lmvx_EventData* data, const std::string& where) {
  const DeliveryStamp stamp = CurrentDeliveryStamp();
  const ConnectionNews said = NewsOf(code, data);
  const auto name = [&] {
    const Entry entry = g_model.Find(device);
    const bool text = code == 3 && data != nullptr && data->text != nullptr;
    return "device " + (entry ? entry->serial : std::string("(not in the model)")) + ": event " + std::to_string(code) +
           (text ? std::string(" (\"") + data->text + "\")" : std::string()) + " reporting change " +
           std::to_string(stamp.number) + ", decided when the latest change was " + std::to_string(stamp.latest) +
           (stamp.connected ? " (connected)" : " (not connected)") + where;
  };
  // A delivery decided while the delete ran (before the library retired the device) may still
  // reach a handler after the soak marked it; one decided after the delete returned may not.
  if (g_model.DecidedAfterDelete(stamp.record, stamp.decision))
    Broken("deleted-device-events", name() + ", decided after the device's delete returned");
  if (device != nullptr && stamp.record == 0) Broken("events", name() + ": an event naming a device without its record");
  if (said != ConnectionNews::kNone && (stamp.record == 0 || stamp.news != said))
    Broken("connection-events", name() + ": delivered outside its device's ordered connection events");
  if (stamp.news == ConnectionNews::kNone) return;
  if (stamp.news == ConnectionNews::kConnected && (stamp.number != stamp.latest || !stamp.connected))
    Broken("connection-events", name() + ": a connected event for a connection that was not the device's latest or had ended");
  std::lock_guard<std::mutex> lock(g_reportedMutex);
  uint64_t& reported = g_reportedChange[stamp.record];
  if (stamp.number < reported)
    Broken("connection-events", name() + ": out of order, after change " + std::to_string(reported) + " was reported");
  reported = stamp.number;
}

void OnEvent(LmvxCameraAPI api, LmvxDevice device, uint32_t code, const lmvx_EventData* data) {
  static const Count kinds[] = {kEventLog, kEventConnected, kEventDisconnected, kEventLog, kEventNotification};
  Add(code < 5 ? kinds[code] : kEventLog);
  // Events come on the worker or inside a call of the application's own thread: nowhere else.
  const bool onWorker = CLumivexAPI::OnAnyWorker();
  if (!onWorker && !(tlsAppThread && InsideCall()))
    Broken("handler-thread", "event " + std::to_string(code) + (data != nullptr && data->text != nullptr ? std::string(" (\"") + data->text + "\")" : std::string()) +
                                 (tlsAppThread ? " on an application thread outside its calls" : " on a library thread other than the worker"));
  if (!tlsAppThread) Add(kEventsOnLibraryThreads);
  // The size an oversize spell's camera declares is refused on the library's upkeep thread.
  if (code == 3 && data != nullptr && data->text != nullptr && std::strstr(data->text, "refused: no stream buffer") && !tlsAppThread)
    Add(kSizeRecords);
  if (data == nullptr) Broken("events", "an event without its record");
  JudgeConnectionEvent(device, code, data, onWorker ? " (on the worker)" : " (inside an application call)");
  if (code == 4) {
    if (Entry entry = g_model.Find(device)) ++entry->connectionChanges;
  }
  if (code == 1 || code == 2) {
    if (device == nullptr) Broken("events", "a connection event without its device");
    if (Entry entry = g_model.Find(device)) {
      if (code == 1 && !entry->u3v && entry->disconnectDone > entry->connectBegan)
        Broken("connection-events", "device " + entry->serial + ": a connected event for a connection that had " +
                                        "already ended (a Disconnect returned since the last Connect began)" +
                                        (onWorker ? " (on the worker)" : " (inside an application call)"));
      std::lock_guard<std::mutex> lock(entry->eventMutex);
      entry->lastConnectionEvent = code;
      ++entry->connectionChanges;
    }
  }
  if (!g_handlersCallBack) return;
  if (onWorker) GetAskedOfWorker();
  // The loss of a USB3 Vision camera that another thread is connecting is always answered, and
  // on the worker every event while an application thread is inside a Connect.
  const Entry named = code == 2 && device != nullptr ? g_model.Find(device) : nullptr;
  const bool lostWhileConnecting = named && named->u3v && Connecting(named);
  if (g_extending || lostWhileConnecting || (onWorker && InConnect()) ||
      std::uniform_int_distribution<int>(0, 99)(HandlerRandom()) < 50)
    CallBack(api, device, code);
}

// ---- Application calls ---------------------------------------------------------------------

struct AppThread {
  std::mt19937_64 random;
  LmvxImageBitmap bitmap = nullptr;
  LmvxAlgorithm copy = nullptr;
  LmvxAlgorithm histogram = nullptr;
  LmvxResults histogramResults = nullptr;

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
  bool Chance(int percent) { return Between(0, 99) < percent; }
};

// A Connect must succeed when the GigE Vision cameras had no fault that could fail it for a
// while before the call and none during it (SoakWorld::GigeCalm), and no other thread changed
// the device's connection meanwhile (the soak's own locks keep other Connects and Disconnects
// out).
bool Connect(const Entry& entry) {
  Use use(entry);
  if (!use) return false;
  if (HeldHere(&entry->connecting)) return false;  // inside this device's own Connect or Disconnect
  Exclusive connecting(std::unique_lock<std::shared_mutex>(entry->connecting), &entry->connecting);
  Exclusive nodes(std::unique_lock<std::shared_mutex>(entry->nodes), &entry->nodes);
  const DeviceEntry* const around = std::exchange(tlsMayDelete, entry.get());
  const bool calm = entry->gigeCamera >= 0 && g_world != nullptr && g_world->GigeCalm();
  const uint64_t disturbances = calm ? g_world->GigeDisturbances() : 0;
  const uint64_t touches = entry->touches;
  const auto me = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->inConnect[me] = Clock::now();
  }
  bool ok = false;
  uint32_t error = 0;
  {
    CallScope call("Connect", kConnectBound);
    ConnectionCall connectionCall(*entry, true);
    ok = lmvx_IDevice_Connect(entry->handle);
    if (!ok) error = lmvx_ICameraAPI_GetLastError(g_api, false);
  }
  bool live = false;
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    entry->inConnect.erase(me);
    live = entry->state == DeviceEntry::kLive;
  }
  tlsMayDelete = around;
  Add(kConnects);
  if (calm) Add(kConnectsChecked);
  if (!ok) {
    if (calm && live && g_world->GigeDisturbances() == disturbances && entry->touches == touches)
      Broken("connect-failed", "device " + entry->serial + ": Connect failed (last error " + std::to_string(error) +
                                   ") though its camera had no fault before or during the call and no other "
                                   "thread changed its connection");
    return false;
  }
  Add(kConnectsOk);
  if (!live) return false;  // deleted by a handler meanwhile: no more calls on it
  // Frames paced by the camera's frame rate, not by a delay after every packet.
  if (!entry->u3v) {
    CallScope call("GevSCPD", kCallBound);
    lmvx_IDevice_SetIntegerNodeValue(entry->handle, "GevSCPD", 0);
  }
  return true;
}

void Disconnect(const Entry& entry) {
  Use use(entry);
  if (!use || HeldHere(&entry->connecting)) return;
  Exclusive connecting(std::unique_lock<std::shared_mutex>(entry->connecting), &entry->connecting);
  const DeviceEntry* const around = std::exchange(tlsMayDelete, entry.get());
  {
    CallScope call("Disconnect", kConnectBound);
    ConnectionCall connectionCall(*entry, false);
    lmvx_IDevice_Disconnect(entry->handle);
  }
  tlsMayDelete = around;
  Add(kDisconnects);
}

void Command(const Entry& entry, const char* command) {
  Use use(entry);
  if (!use) return;  // deleted meanwhile (a handler inside the call before)
  CallScope call(command, kCallBound);
  lmvx_IDevice_CommandNodeExecute(entry->handle, command);
}

bool HasImages(const Entry& entry) {
  std::lock_guard<std::mutex> records(entry->recordsMutex);
  return !entry->images.empty();
}

bool IsConnected(const Entry& entry) {
  Use use(entry);
  if (!use) return false;
  CallScope call("IsConnected", kCallBound);
  return lmvx_IDevice_IsConnected(entry->handle);
}


// What an image object says about its frame now.
ImageRecord Describe(LmvxImageInfo image) {
  CallScope call("image metadata", kCallBound);
  ImageRecord record;
  record.id = lmvx_IImageInfo_GetImageID(image);
  record.size = lmvx_IImageInfo_GetRawDataSize(image);
  record.data = lmvx_IImageInfo_GetRawData(image, 0);
  record.missing = lmvx_IImageInfo_GetMissingPackets(image);
  record.timestamp = lmvx_IImageInfo_GetTimestamp(image);
  return record;
}

// An image object without a frame: no bytes, no block id, no time. Not a chunk frame without
// readable chunks (no image), which keeps its block id and time.
bool ShowsNoFrame(const ImageRecord& look) {
  return look.data == nullptr && look.size == 0 && look.id == 0 && look.timestamp == 0;
}

// The world's index of a USB3 Vision device's camera.
int U3vCamera(const DeviceEntry& entry) { return entry.serial == SoakWorld::U3vSerial(0) ? 0 : 1; }

// Unplugs and replugs of a USB3 Vision device's camera so far.
uint64_t PlugChanges(const DeviceEntry& entry) {
  if (!entry.u3v || g_world == nullptr) return 0;
  return g_world->PlugChanges(U3vCamera(entry));
}

std::atomic<bool> g_filterEngine{false};  // GigE Vision streams go through the filter driver

// The device's image ledger, alone or shared. An application thread waits for it; a handler
// takes it only when it is free, and never again when its own thread has it (it runs inside
// that thread's image call): then it goes on only when that hold is as strong as it needs.
class Ledger {
 public:
  Ledger(DeviceEntry& entry, bool alone, bool handler) : entry_(entry), mutex_(entry.ledger), alone_(alone) {
    if (HeldHere(&mutex_)) {
      alone_ = HeldAlone(&mutex_);
      ok_ = alone_ || !alone;
      return;
    }
    if (alone) {
      taken_ = !handler || mutex_.try_lock();
      if (!handler) mutex_.lock();
    } else {
      taken_ = !handler || mutex_.try_lock_shared();
      if (!handler) mutex_.lock_shared();
    }
    ok_ = taken_;
    if (!taken_) return;
    tlsHeld.emplace_back(&mutex_, alone_);
    if (!alone_ && entry_.sharingLedger++ > 0) Add(kImageCallsBeside);
  }
  ~Ledger() {
    if (!taken_) return;
    tlsHeld.erase(std::find(tlsHeld.begin(), tlsHeld.end(), std::make_pair(static_cast<const void*>(&mutex_), alone_)));
    if (alone_) {
      mutex_.unlock();
    } else {
      --entry_.sharingLedger;
      mutex_.unlock_shared();
    }
  }
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;
  bool Owns() const { return ok_; }
  // No other thread's image call of the device runs meanwhile.
  bool Alone() const { return ok_ && alone_; }

 private:
  DeviceEntry& entry_;
  std::shared_mutex& mutex_;
  bool alone_;
  bool taken_ = false;
  bool ok_ = false;
};

bool SameFrame(const ImageRecord& a, const ImageRecord& b) { return a.id == b.id && a.data == b.data && a.size == b.size; }

// A get refills an image the application got and has not popped or held only after a
// connection change since that get (lmvx.h): a Connect or Disconnect, a connection event, its
// USB3 Vision camera unplugged or replugged. Each is counted before the library can see it.
bool MayBeRefilled(const DeviceEntry& entry, const ImageRecord& record) {
  return !record.held && (record.connectionChanges != entry.connectionChanges || record.plugChanges != PlugChanges(entry) ||
                          record.duringConnectionCall || entry.connectionCalls != 0);
}

// Only a pop empties an image the application has: a refill brings a frame, and a get that
// finds nothing leaves the image as it was (lmvx.h), whatever connection change came.
void CheckNotEmptied(const DeviceEntry& entry, const ImageRecord& record, const ImageRecord& now, const char* when) {
  if (ShowsNoFrame(now) && !ShowsNoFrame(record))
    Broken("image-kept", "device " + entry.serial + ": the image of block " + std::to_string(record.id) +
                             " shows no frame " + when + ", before its pop");
}

// Image bytes read through the pointer the get gave. With the ledger shared, another thread's get
// may refill the image (its old frame going back) while they are read, but only once a
// connection change came: such an image is not read, and a fault found while one came is none.
void CheckImageBytes(const Ledger& ledger, const DeviceEntry& entry, const ImageRecord& record, const char* where) {
  if (ledger.Alone()) return CheckBytes(entry, record, record.data, where);
  if (MayBeRefilled(entry, record)) return;
  const std::string fault = ByteFault(entry, record, record.data, where);
  if (!fault.empty() && !MayBeRefilled(entry, record)) Broken("image-bytes", fault);
}

// The images the device's map has now (copies).
std::vector<std::pair<LmvxImageInfo, ImageRecord>> Images(DeviceEntry& entry) {
  std::lock_guard<std::mutex> lock(entry.recordsMutex);
  return {entry.images.begin(), entry.images.end()};
}

void Forget(DeviceEntry& entry, LmvxImageInfo image) {
  std::lock_guard<std::mutex> lock(entry.recordsMutex);
  entry.images.erase(image);
}

// Enters what a get or a hold found in an image object into the map (`found` becomes what the
// map has); true when it is a frame the map did not have for that object. Another thread's get
// may have refilled the object since this thread looked: when the object now shows what the
// map has, this thread's look was the older one. Any other change is a refill, allowed only to
// an image neither popped nor held, after a connection change since it was got.
bool Enter(DeviceEntry& entry, LmvxImageInfo image, ImageRecord& found, bool duringConnectionCall) {
  for (bool lookedAgain = false;; lookedAgain = true) {
    {
      std::lock_guard<std::mutex> lock(entry.recordsMutex);
      auto known = entry.images.find(image);
      if (known == entry.images.end()) {
        entry.images[image] = found;
        return true;
      }
      if (SameFrame(known->second, found)) {
        known->second.held = known->second.held || found.held;
        found = known->second;
        return false;
      }
      if (lookedAgain) {
        if (known->second.held || !(MayBeRefilled(entry, known->second) || duringConnectionCall))
          Broken("image-kept", "device " + entry.serial + ": the image of block " + std::to_string(known->second.id) +
                                   " changed to block " + std::to_string(found.id) + " before its pop");
        known->second = found;
        return true;
      }
    }
    const ImageRecord shown = Describe(image);  // outside the map's lock
    found.id = shown.id;
    found.data = shown.data;
    found.size = shown.size;
    found.missing = shown.missing;
    found.timestamp = shown.timestamp;
  }
}

// True when the get was made with the device's ledger alone (no other image call meanwhile).
bool GetImage(const Entry& entry, bool handler, bool alone) {
  Use use(entry);
  if (!use) return false;
  // Gets share the ledger with other threads' gets, holds and reads; half the GigE Vision gets
  // on the socket engine take it alone, as the watch for a vanished frame needs.
  const bool watchable = !entry->u3v && !g_filterEngine;
  Ledger ledger(*entry, watchable && (alone || std::uniform_int_distribution<int>(0, 1)(HandlerRandom()) == 0), handler);
  if (!ledger.Owns()) return false;
  // No frame vanishes: with a whole frame queued for a connected device and no other image call
  // or connection change meanwhile (the ledger keeps the soak's other image calls out), a get
  // hands out a frame. Watched where the queue is the library's own memory.
  const bool watch = ledger.Alone() && !entry->u3v && !g_filterEngine && entry->connectionCalls == 0;
  const bool duringConnectionCall = entry->connectionCalls != 0;
  const uint64_t changes = entry->connectionChanges;
  const uint64_t plugChanges = PlugChanges(*entry);
  uint32_t pending = 0;
  bool connected = false;
  if (watch) {
    CallScope call("image queue state", handler && !tlsAppThread ? kLibraryThreadBound : kCallBound);
    connected = lmvx_IDevice_IsConnected(entry->handle);
    pending = lmvx_IDevice_GetPendingImagesCount(entry->handle);
  }
  LmvxImageInfo image = nullptr;
  bool ok = false;
  {
    CallScope call(handler ? "handler GetImageInfo" : "GetImageInfo", kCallBound);
    ok = lmvx_IDevice_GetImageInfo(entry->handle, &image);
  }
  if (!ok) {
    if (watch && connected && pending > 0) {
      Add(kFramesChecked);
      bool still = false;
      {
        CallScope call("IsConnected", kCallBound);
        still = lmvx_IDevice_IsConnected(entry->handle);
      }
      // Whatever the camera sent (hostile leaders, frames that grew, chunk data that cannot be
      // read): a frame in the queue is handed out, a chunk frame without readable chunks as no
      // image (lmvx.h).
      if (still && entry->connectionChanges == changes && entry->connectionCalls == 0)
        Broken("frame-vanished", "device " + entry->serial + ": GetImageInfo" +
                                     (tlsAppThread ? "" : " in a handler on the worker") + " found nothing although " +
                                     std::to_string(pending) + " frames were queued and the device stayed connected");
    }
    // The images the application has stay as they are (the ledger keeps pops out).
    for (const auto& [out, record] : Images(*entry)) {
      Add(kEmptyGetsBesideImage);
      CheckNotEmptied(*entry, record, Describe(out), "after a get that found nothing");
    }
    return ledger.Alone();
  }
  if (image == nullptr) Broken("image-kept", "GetImageInfo succeeded without an image");
  const ImageRecord now = Describe(image);
  // A chunk frame whose chunks cannot be read comes as no image: 0 x 0, no bytes (lmvx.h).
  uint32_t width = 1, height = 1;
  lmvx_IImageInfo_GetSize(image, &width, &height);
  const bool noImage = now.size == 0 && now.data == nullptr && width == 0 && height == 0;
  if (now.size == 0 && !noImage) {
    Broken("image-kept", "device " + entry->serial + ": GetImageInfo gave an image without bytes (size " +
                             std::to_string(now.size) + (now.data == nullptr ? ", no line 0)" : ")") + " block " +
                             std::to_string(now.id));
    return ledger.Alone();
  }
  ImageRecord fresh = now;
  fresh.connectionChanges = changes;
  fresh.plugChanges = plugChanges;
  fresh.duringConnectionCall = duringConnectionCall;
  if (!Enter(*entry, image, fresh, duringConnectionCall)) {
    CheckImageBytes(ledger, *entry, fresh, "image got again, through its first pointer");
    return ledger.Alone();
  }
  Add(kImages);
  CountFrameGot(entry->serial);
  if (entry->u3v) Add(kImagesU3v);
  CheckImageBytes(ledger, *entry, fresh, "image just got");
  return ledger.Alone();
}

void HoldImage(const Entry& entry, bool handler) {
  Use use(entry);
  if (!use) return;
  Ledger ledger(*entry, false, handler);
  if (!ledger.Owns()) return;
  const auto images = Images(*entry);
  const auto current = std::find_if(images.begin(), images.end(), [](const auto& i) { return !i.second.held; });
  if (current == images.end()) return;
  const LmvxImageInfo image = current->first;
  const bool duringConnectionCall = entry->connectionCalls != 0;
  bool ok = false;
  {
    CallScope call("HoldImage", kCallBound);
    ok = lmvx_IDevice_HoldImage(entry->handle, image);
  }
  if (!ok) return;
  // What the held image shows now (another thread's get may have refilled it before the hold).
  ImageRecord held = Describe(image);
  held.held = true;
  held.connectionChanges = entry->connectionChanges;
  held.plugChanges = PlugChanges(*entry);
  Enter(*entry, image, held, duringConnectionCall);
  Add(kHolds);
  CheckBytes(*entry, held, held.data, "image just held");  // a held image stays as it is
}

// Pops one image the application has (or all); false when the library refused a pop.
bool PopImages(const Entry& entry, std::mt19937_64& random, bool all, bool handler) {
  Use use(entry);
  if (!use) return true;
  Ledger ledger(*entry, true, handler);
  if (!ledger.Owns()) return true;
  bool everyPop = true;
  for (auto images = Images(*entry); !images.empty(); images = Images(*entry)) {
    const auto& [popped, record] = images[std::uniform_int_distribution<size_t>(0, images.size() - 1)(random)];
    CheckBytes(*entry, record, record.data, "image about to be popped");
    bool ok = false;
    {
      CallScope call("PopImage", kCallBound);
      ok = lmvx_IDevice_PopImage(entry->handle, popped);
    }
    if (ok) {
      Forget(*entry, popped);
      Add(kPops);
      // The current image object stays, empty: no other get came (the ledger), so it can be
      // neither popped nor held again. A held one is gone with its pop.
      if (!record.held) {
        // An image object without its frame gives null and 0 (lmvx.h).
        const ImageRecord after = Describe(popped);
        if (after.data != nullptr || after.size != 0 || after.id != 0)
          Broken("image-popped", "device " + entry->serial + ": the current image still shows block " +
                                     std::to_string(after.id) + " after its pop");
        bool again = false;
        {
          CallScope call("PopImage and HoldImage of a popped image", kCallBound);
          again = lmvx_IDevice_PopImage(entry->handle, popped) || lmvx_IDevice_HoldImage(entry->handle, popped);
        }
        if (again) Broken("image-popped", "device " + entry->serial + ": an image popped was popped or held again");
      }
    } else {
      Add(kPopsRefused);
      everyPop = false;
    }
    if (!all || !ok) break;
  }
  return everyPop;
}

// Reads an image another call (maybe of another thread) got: through the pointer taken then and
// through a fresh one, which must be the same, while other threads get and hold.
void ReadImage(AppThread& self, const Entry& entry, bool process) {
  Use use(entry);
  if (!use) return;
  Ledger ledger(*entry, false, false);
  auto images = Images(*entry);
  // Processing reads only an image no get may refill: one such, when there is one.
  if (process && std::any_of(images.begin(), images.end(), [&](const auto& i) { return !MayBeRefilled(*entry, i.second); }))
    std::erase_if(images, [&](const auto& i) { return MayBeRefilled(*entry, i.second); });
  if (images.empty()) return;
  const auto& [image, record] = images[self.Between(0, static_cast<int>(images.size()) - 1)];
  CheckImageBytes(ledger, *entry, record, "image read through its first pointer");
  const ImageRecord now = Describe(image);
  CheckNotEmptied(*entry, record, now, "when read");
  if (!SameFrame(now, record) && !MayBeRefilled(*entry, record))
    Broken("image-kept", "device " + entry->serial + ": image of block " + std::to_string(record.id) +
                             " now shows block " + std::to_string(now.id) + (now.data != record.data ? ", its bytes moved" : ""));
  Add(kReads);
  // The library reads the bytes too: only an image no get may refill meanwhile.
  if (!process || MayBeRefilled(*entry, record)) return;
  LmvxImageBitmap source = nullptr;
  lmvx_IImageInfo_GetImageBitmapHandle(image, &source);
  LmvxImageProcAPI imageProc = g_imageProc;
  {
    CallScope call("ExecuteAlgorithm histogram", kCallBound);
    lmvx_IImageProcAPI_ExecuteAlgorithm(imageProc, self.histogram, source, nullptr, nullptr, self.histogramResults);
  }
  bool copied = false;
  {
    CallScope call("ExecuteAlgorithm copy", kCallBound);
    copied = lmvx_IImageProcAPI_ExecuteAlgorithm(imageProc, self.copy, source, self.bitmap, nullptr, nullptr);
  }
  if (copied && lmvx_IImageBitmap_GetRawDataSize(self.bitmap) == record.size) {
    const std::string fault = ByteFault(*entry, record, lmvx_IImageBitmap_GetRawData(self.bitmap, 0), "copy of an image");
    if (!fault.empty() && !MayBeRefilled(*entry, record)) Broken("image-bytes", fault);
  }
  CheckImageBytes(ledger, *entry, record, "image after processing");
  Add(kProcessed);
}

bool WaitForImage(AppThread& self, const Entry& entry) {
  Use use(entry);
  if (!use) return false;
  const double timeout = self.Between(10, 200) / 1000.0;
  bool ok = false;
  {
    CallScope call("WaitForImage", timeout + kWaitSlack);
    ok = lmvx_IDevice_WaitForImage(entry->handle, timeout);
  }
  Add(kWaits);
  if (ok) Add(kWaitsOk);
  return ok;
}

void ReadFeatures(AppThread& self, const Entry& entry) {
  Use use(entry);
  if (!use) return;
  CallScope call("feature read", kCallBound);
  int64_t value = 0;
  const char* text = nullptr;
  lmvx_bool flag = false;
  switch (self.Between(0, 4)) {
    case 0:
      lmvx_IDevice_GetIntegerNodeValue(entry->handle, self.Chance(50) ? "Width" : "Height", &value);
      break;
    case 1:
      lmvx_IDevice_GetIntegerNodeValue(entry->handle, "PayloadSize", &value);
      break;
    case 2:
      if (lmvx_IDevice_GetStringNodeValue(entry->handle, "PixelFormat", &text) && text == nullptr)
        Broken("features", "PixelFormat read without a text");
      break;
    case 3: {
      const char** values = nullptr;
      uint32_t count = 0;
      if (lmvx_IDevice_GetEnumNodeValuesList(entry->handle, "PixelFormat", &values, &count))
        for (uint32_t i = 0; i < count; ++i) value += static_cast<int64_t>(std::strlen(values[i]));
      break;
    }
    case 4:
      lmvx_IDevice_GetBooleanNodeValue(entry->handle, "ChunkModeActive", &flag);
      break;
  }
  Add(kFeatureReads);
}

void WriteFeatures(AppThread& self, const Entry& entry) {
  Use use(entry);
  if (!use) return;
  CallScope call("feature write", kCallBound);
  switch (self.Between(0, 4)) {
    case 0:
      lmvx_IDevice_SetIntegerNodeValue(entry->handle, "Width", std::array<int64_t, 3>{320, 480, 640}[self.Between(0, 2)]);
      break;
    case 1:
      lmvx_IDevice_SetIntegerNodeValue(entry->handle, "Height", std::array<int64_t, 3>{240, 480, 600}[self.Between(0, 2)]);
      break;
    case 2:
      lmvx_IDevice_SetStringNodeValue(entry->handle, "PixelFormat", self.Chance(75) ? "Mono8" : "Mono16");
      break;
    case 3:
      lmvx_IDevice_SetBooleanNodeValue(entry->handle, "ChunkModeActive", self.Chance(50));
      break;
    case 4:
      lmvx_IDevice_SetStringNodeValue(entry->handle, "ChunkSelector", self.Chance(50) ? "Timestamp" : "FrameID");
      lmvx_IDevice_SetBooleanNodeValue(entry->handle, "ChunkEnable", self.Chance(50));
      break;
  }
  Add(kFeatureWrites);
}

// AcquisitionStart (mostly) or Stop, by the device's command, the node handle or text.
void Acquisition(AppThread& self, const Entry& entry) {
  Use use(entry);
  if (!use) return;
  const char* command = self.Chance(85) ? "AcquisitionStart" : "AcquisitionStop";
  switch (self.Between(0, 2)) {
    case 0: {
      CallScope call("CommandNodeExecute", kCallBound);
      lmvx_IDevice_CommandNodeExecute(entry->handle, command);
      break;
    }
    case 1: {
      Shared nodes(std::shared_lock<std::shared_mutex>(entry->nodes), &entry->nodes);
      CallScope call("command by node handle", kCallBound);
      if (LmvxNode node = lmvx_IDevice_GetNode(entry->handle, command)) lmvx_INode_CommandNodeExecute(node);
      break;
    }
    case 2: {
      CallScope call("command by text", kCallBound);
      lmvx_IDevice_SetStringNodeValue(entry->handle, command, "1");
      break;
    }
  }
  Add(kAcquisitionCommands);
}

void NodeCalls(AppThread& self, const Entry& entry) {
  Use use(entry);
  if (!use) return;
  Shared nodes(std::shared_lock<std::shared_mutex>(entry->nodes), &entry->nodes);
  CallScope call("node handle", kCallBound);
  static const char* const kNames[] = {"Width", "PixelFormat", "Gain", "ChunkModeActive", "DeviceUserID"};
  LmvxNode node = lmvx_IDevice_GetNode(entry->handle, kNames[self.Between(0, 4)]);
  if (node == nullptr) return;
  std::string name = lmvx_INode_GetName(node, true);
  name += lmvx_INode_GetDisplayName(node);
  int64_t integer = 0;
  double real = 0;
  const char* text = nullptr;
  lmvx_bool flag = false;
  switch (lmvx_INode_GetNodeType(node)) {
    case 3:
      lmvx_INode_GetIntegerNodeValue(node, &integer);
      break;
    case 9:
      lmvx_INode_GetFloatNodeValue(node, &real);
      break;
    case 20:
      lmvx_INode_GetBooleanNodeValue(node, &flag);
      break;
    default:
      lmvx_INode_GetStringNodeValue(node, &text);
      break;
  }
  lmvx_INode_GetAccessMode(node);
  if (LmvxNode root = lmvx_IDevice_GetRootNode(entry->handle)) {
    LmvxNode* features = nullptr;
    uint32_t count = 0;
    lmvx_INode_GetSubFeatures(root, &features, &count);
  }
  Add(kNodeCalls);
}

void Registers(AppThread& self, const Entry& entry) {
  Use use(entry);
  if (!use) return;
  CallScope call("register access", kCallBound);
  uint32_t value = 0;
  uint32_t status = 0;
  uint8_t bytes[536];
  if (entry->u3v) {
    if (self.Chance(50)) {
      lmvx_IDevice_GetMemoryU3V(entry->handle, 0xA000, 16, bytes, &status, 0.0, true);
    } else {
      value = static_cast<uint32_t>(self.random());
      lmvx_IDevice_SetMemoryU3V(entry->handle, 0xA01C, 4, &value, &status, 0.0, true);
    }
  } else {
    switch (self.Between(0, 5)) {
      case 0:
        lmvx_IDevice_GetRegister(entry->handle, 0xA000, &value, &status, 0.0, true);
        break;
      case 1: {
        const uint32_t addresses[] = {0xA000, 0xA004, 0xA008};
        uint32_t values[3] = {};
        lmvx_IDevice_GetRegisterMulti(entry->handle, 3, addresses, values, nullptr, &status, 0.0, true);
        break;
      }
      case 2:
        lmvx_IDevice_SetRegister(entry->handle, 0xA01C, 0x3F800000u, &status, 0.0, true);  // Gain 1.0
        break;
      case 3:
        lmvx_IDevice_GetMemory(entry->handle, 0x10000, static_cast<uint16_t>(4 * self.Between(1, 134)), bytes,
                               &status, 0.0, true);
        break;
      case 4: {  // a memory write (WRITEMEM), the only command some faults leave unanswered
        const uint8_t gainOne[4] = {0x3F, 0x80, 0x00, 0x00};
        lmvx_IDevice_SetMemory(entry->handle, 0xA01C, 4, gainOne, &status, 0.0, true);
        Add(kMemoryWrites);
        break;
      }
      case 5:
        lmvx_IDevice_SetUserDefinedName(entry->handle, self.Chance(50) ? "soak" : "soak camera");
        Add(kMemoryWrites);
        break;
    }
  }
  Add(kRegisterCalls);
}

void Lookups(AppThread& self, LmvxCameraAPI api, const Entry& entry) {
  if (self.Chance(40)) {
    g_model.Sync(api);
  } else if (entry) {
    CallScope call("lookup", kCallBound);
    LmvxDevice* list = nullptr;
    uint32_t count = 0;
    switch (self.Between(0, 2)) {
      case 0:
        lmvx_ICameraAPI_GetDeviceBySerialNumber(api, entry->serial.c_str());
        break;
      case 1:
        lmvx_ICameraAPI_GetDeviceByIp(api, entry->ip, &list, &count);
        break;
      case 2:
        lmvx_ICameraAPI_GetDeviceByMac(api, entry->mac);
        break;
    }
  }
  Add(kLookups);
}

void Status(AppThread& self, LmvxCameraAPI api, const Entry& entry) {
  Use use(entry);
  if (!use) return;
  CallScope call("status", kCallBound);
  lmvx_IDevice_IsConnected(entry->handle);
  lmvx_IDevice_IsOnNetwork(entry->handle);
  lmvx_IDevice_GetPendingImagesCount(entry->handle);
  lmvx_IDevice_IsBufferEmpty(entry->handle);
  lmvx_ICameraAPI_GetLastError(api, self.Chance(30));
  Add(kStatusCalls);
}

// With images out, the GigE Vision camera is disconnected and moved to another address; every
// image the application has is popped there (each goes back to the channel that lent it), and
// the camera is moved home again.
void ChangeAddress(const Entry& entry) {
  if (entry->u3v || entry->gigeCamera < 0 || g_world == nullptr || !HasImages(entry)) return;
  Use use(entry);
  if (!use || HeldHere(&entry->connecting)) return;
  Exclusive connecting(std::unique_lock<std::shared_mutex>(entry->connecting), &entry->connecting);
  g_world->NoteAddressChange(true);
  ++entry->touches;
  {
    CallScope call("Disconnect before an address change", kConnectBound);
    ConnectionCall connectionCall(*entry, false);
    lmvx_IDevice_Disconnect(entry->handle);
  }
  const uint32_t home = entry->ip;
  const uint32_t away = home ^ 0x80;
  uint32_t mask = 0;
  bool moved = false;
  {
    CallScope call("ForceIpAddress", kCallBound);
    mask = lmvx_IDevice_GetSubnetMask(entry->handle);
    moved = lmvx_IDevice_ForceIpAddress(entry->handle, away, mask, 0, nullptr, 0.5, true);
  }
  if (moved) {
    Add(kAddressChanges);
    Ledger ledger(*entry, true, false);
    for (auto images = Images(*entry); !images.empty(); images = Images(*entry)) {
      const auto& [image, record] = images.front();
      CheckBytes(*entry, record, record.data, "image about to be popped at a new address");
      bool ok = false;
      {
        CallScope call("PopImage at a new address", kCallBound);
        ok = lmvx_IDevice_PopImage(entry->handle, image);
      }
      if (!ok) {
        Broken("address-change", "device " + entry->serial + ": an image got before its camera moved to another "
                                 "address cannot be popped");
        break;
      }
      Forget(*entry, image);
      Add(kPops);
    }
  }
  // Home again (the camera may be silent a while).
  bool home_ = false;
  for (int attempt = 0; !home_ && attempt < 40; ++attempt) {
    CallScope call("ForceIpAddress home", kCallBound);
    home_ = lmvx_IDevice_ForceIpAddress(entry->handle, home, mask, 0, nullptr, 0.5, true) &&
            lmvx_IDevice_GetIpAddress(entry->handle) == home;
  }
  if (!home_) Broken("address-change", "device " + entry->serial + ": the camera did not take its address back");
  g_world->NoteAddressChange(false);
}

// The world's index of a USB3 Vision camera whose device is connected (connected here when none
// is), so that its loss is reported on the worker; -1 when none connects.
int ConnectedU3vCamera(AppThread& self) {
  std::vector<Entry> u3v;
  for (const Entry& entry : g_model.All())
    if (entry->u3v) u3v.push_back(entry);
  std::shuffle(u3v.begin(), u3v.end(), self.random);
  auto connected = std::find_if(u3v.begin(), u3v.end(), [](const Entry& entry) { return IsConnected(entry); });
  if (connected == u3v.end()) connected = std::find_if(u3v.begin(), u3v.end(), [](const Entry& entry) { return Connect(entry); });
  if (connected == u3v.end()) return -1;
  return U3vCamera(**connected);
}

// A USB3 Vision camera unplugged while this thread connects it (reading its description), or
// while this thread connects a GigE Vision device: the loss reaches the handlers on the
// worker, which may delete the device under this thread's Connect or read a feature of the
// device being connected.
void ConnectWhileUnplugged(AppThread& self, const Entry& entry) {
  if (g_world == nullptr) return;
  // A GigE Vision device connected already is connected again.
  if (IsConnected(entry)) {
    if (entry->u3v) return;
    Disconnect(entry);
  }
  // A GigE Vision device's Connect while a connected USB3 Vision camera goes: that loss
  // reaches the handlers on the worker during the Connect.
  const int camera = entry->u3v ? U3vCamera(*entry) : ConnectedU3vCamera(self);
  if (camera < 0) return;
  // The GigE Vision camera reads its description out slowly: the loss comes while the Connect
  // holds the device's node map.
  const bool slow = !entry->u3v && entry->gigeCamera >= 0;
  if (slow) g_world->SlowMemoryReads(entry->gigeCamera, true);
  // Slow: a few reads into the description, so the loss comes with most of the read ahead.
  const size_t reads = slow ? g_world->MemoryReads(entry->gigeCamera) + self.Between(2, 8) : 0;
  const auto after = std::chrono::milliseconds(self.Between(5, 60));
  std::thread unplug([camera, after, slow, gige = entry->gigeCamera, reads] {
    for (const auto until = Clock::now() + 3s; slow && g_world->MemoryReads(gige) < reads && Clock::now() < until;)
      std::this_thread::sleep_for(10ms);
    if (!slow) std::this_thread::sleep_for(after);
    g_world->UnplugU3v(camera, true);
    std::this_thread::sleep_for(300ms);
    g_world->UnplugU3v(camera, false);
  });
  Connect(entry);
  if (slow) g_world->SlowMemoryReads(entry->gigeCamera, false);
  unplug.join();
}

// A GigE Vision Connect while another thread writes the camera's memory (WRITEMEM, which some
// faults leave unanswered and Connect never sends): the other thread's exchanges are not the
// Connect's.
void ConnectWhileWriting(const Entry& entry) {
  if (entry->u3v || IsConnected(entry)) return;
  std::atomic<bool> connecting{true};
  std::thread writer([entry, &connecting] {
    tlsAppThread = true;
    while (connecting) {
      Use use(entry);
      if (!use) return;
      const uint8_t gainOne[4] = {0x3F, 0x80, 0x00, 0x00};
      uint32_t status = 0;
      {
        CallScope call("SetMemory beside a Connect", kCallBound);
        lmvx_IDevice_SetMemory(entry->handle, 0xA01C, 4, gainOne, &status, 0.0, true);
      }
      Add(kMemoryWrites);
      std::this_thread::sleep_for(5ms);
    }
  });
  Connect(entry);
  connecting = false;
  writer.join();
}

// Two threads at one device's images at once: this one and a helper each wait, get, hold, read
// and count the queue, with no order between them but the library's; pops come after.
void ImagesSideBySide(AppThread& self, const Entry& entry) {
  if (!IsConnected(entry)) return;
  const auto work = [&entry](AppThread& thread, bool process) {
    for (int i = 0; i < 8; ++i) {
      switch (thread.Between(0, 4)) {
        case 0:
          if (WaitForImage(thread, entry)) GetImage(entry);
          break;
        case 1: GetImage(entry); break;
        case 2: HoldImage(entry); break;
        case 3: ReadImage(thread, entry, process && thread.Chance(30)); break;
        case 4: {
          Use use(entry);
          if (!use) return;
          CallScope call("GetPendingImagesCount", kCallBound);
          lmvx_IDevice_GetPendingImagesCount(entry->handle);
          break;
        }
      }
    }
  };
  AppThread other{std::mt19937_64(self.random())};  // reads without processing: no bitmaps
  std::thread helper([&] {
    tlsAppThread = true;
    work(other, false);
  });
  work(self, true);
  helper.join();
  PopImages(entry, self.random, self.Chance(50));
}

// A GigE Vision camera streaming through the socket engine goes through an oversize spell
// (SoakWorld::Oversize): its frames are dropped over the stream's size limit, waits send
// PayloadSize to be read again on the library's upkeep thread, and the size it reads back is
// refused, with a record the handlers get on the worker. The spell ends with that record, or
// after a while.
void OversizeSpell(AppThread& self, const Entry& entry) {
  if (entry->u3v || entry->gigeCamera < 0 || g_world == nullptr || g_filterEngine) return;
  Use use(entry);
  if (!use) return;
  if (!IsConnected(entry) && !Connect(entry)) return;
  {
    // Chunk frames are received into the declared size whatever their height: image frames.
    CallScope call("ChunkModeActive", kCallBound);
    lmvx_IDevice_SetBooleanNodeValue(entry->handle, "ChunkModeActive", false);
  }
  Command(entry, "AcquisitionStart");  // the limit follows the declared size again
  bool streaming = false;
  for (int wait = 0; wait < 10 && !streaming; ++wait) streaming = WaitForImage(self, entry);
  if (!streaming || !g_world->Oversize(entry->gigeCamera, true)) return;
  // Only a frame with a free record to go to is weighed against the limit: the frames queued
  // are taken and given back as they come.
  const uint64_t records = g_counts[kSizeRecords];
  for (const auto until = Clock::now() + 3s; g_counts[kSizeRecords] == records && Clock::now() < until && IsConnected(entry);) {
    if (!WaitForImage(self, entry)) continue;
    GetImage(entry);
    PopImages(entry, self.random, true);
  }
  g_world->Oversize(entry->gigeCamera, false);
}

// A handler on the worker gets from a GigE Vision device streaming chunk frames while frames
// are queued: image calls there read only the library's state, so the frame it finds is handed
// out (with its chunks, or as no image), never lost. The loss of a connected USB3 Vision camera,
// unplugged here, brings the worker's handlers, which make the get asked for first.
void ChunkFramesForTheWorker(AppThread& self) {
  if (g_world == nullptr || g_filterEngine) return;
  std::vector<Entry> gige;
  for (const Entry& entry : g_model.All())
    if (entry->gigeCamera >= 0) gige.push_back(entry);
  if (gige.empty()) return;
  const int camera = ConnectedU3vCamera(self);
  if (camera < 0) return;
  const Entry entry = gige[self.Between(0, static_cast<int>(gige.size()) - 1)];
  Use use(entry);
  if (!use) return;
  if (!IsConnected(entry) && !Connect(entry)) return;
  {
    CallScope call("ChunkModeActive", kCallBound);
    lmvx_IDevice_SetBooleanNodeValue(entry->handle, "ChunkModeActive", true);
  }
  Command(entry, "AcquisitionStart");
  bool streaming = false;
  for (int wait = 0; wait < 10 && !streaming; ++wait) streaming = WaitForImage(self, entry);
  if (!streaming) return;
  // The frames from before chunk mode go first; the one waited for next is a chunk frame.
  GetImage(entry);
  PopImages(entry, self.random, true);
  if (!WaitForImage(self, entry) && !WaitForImage(self, entry)) return;
  {
    std::lock_guard<std::mutex> lock(g_askedOfWorkerMutex);
    if (g_askedOfWorker) return;
    g_askedOfWorker = entry;
  }
  g_world->UnplugU3v(camera, true);
  for (const auto until = Clock::now() + 1s; Clock::now() < until && AskedOfWorker(entry);) std::this_thread::sleep_for(5ms);
  g_world->UnplugU3v(camera, false);
  {
    std::lock_guard<std::mutex> lock(g_askedOfWorkerMutex);
    if (g_askedOfWorker == entry) g_askedOfWorker.reset();
  }
  PopImages(entry, self.random, true);
}

void Rediscover(AppThread& self, LmvxCameraAPI api) {
  {
    std::unique_lock<std::shared_mutex> discovering(g_model.discovery);
    CallScope call("FindAllDevices", 0.1 + kCallBound);
    lmvx_ICameraAPI_FindAllDevices(api, 0.1, 0x11, self.Chance(50) ? 0u : 1u);
  }
  g_model.Sync(api);
  Add(kRediscoveries);
}

std::atomic<bool> g_stopThreads{false};

// With images out the device is stopped, connected again at once and its images looked at: no
// frame comes before the get, which finds nothing.
void DisconnectMaybeAgain(const Entry& entry) {
  const bool images = HasImages(entry);
  if (images) Command(entry, "AcquisitionStop");
  Disconnect(entry);
  if (images && Connect(entry)) GetImage(entry);
}

void RunAppThread(int index) {
  tlsAppThread = true;
  AppThread self{std::mt19937_64(g_seed + 1000003ull * static_cast<uint64_t>(index + 1))};
  LmvxCameraAPI api = g_api;
  LmvxImageProcAPI imageProc = g_imageProc;
  lmvx_IImageProcAPI_CreateBitmap(imageProc, &self.bitmap);
  self.copy = lmvx_IImageProcAPI_GetAlgorithmByName(imageProc, "copyimagebitmap");
  self.histogram = lmvx_IImageProcAPI_GetAlgorithmByName(imageProc, "histogram");
  lmvx_IAlgorithm_CreateResults(self.histogram, &self.histogramResults);
  // Weights of the calls, in the order of the switch below.
  static const int kWeights[] = {3, 1, 3, 4, 2, 3, 2, 2, 10, 8, 3, 10, 8, 3, 1, 0, 2, 1, 2, 1, 6, 3, 2};
  std::discrete_distribution<int> pick(std::begin(kWeights), std::end(kWeights));
  while (!g_stopThreads) {
    // Devices a handler deleted are found again soon, so that both kinds keep streaming.
    if (g_model.All().size() < SoakWorld::kGigeCameras + SoakWorld::kU3vCameras && self.Chance(5)) Rediscover(self, api);
    int call = pick(self.random);
    // Past the set length, while the run lacks work, half the calls are image work (connect
    // and start what is not streaming, get, hold, pop, read, side by side, oversize spells).
    if (g_extending && self.Chance(50)) call = std::array<int, 11>{0, 5, 8, 8, 10, 11, 12, 13, 13, 20, 21}[self.Between(0, 10)];
    const Entry entry = g_model.Pick(self.random, call == 14);
    if (!entry && call != 15 && call != 2 && call != 22) continue;
    const auto began = Clock::now();
    switch (call) {
      case 0:  // mostly as an application does: connect what is not, then stream
        if (IsConnected(entry) && self.Chance(80)) break;
        if (Connect(entry) && self.Chance(70)) Command(entry, "AcquisitionStart");
        break;
      case 1: DisconnectMaybeAgain(entry); break;
      case 2: Lookups(self, api, entry); break;
      case 3: ReadFeatures(self, entry); break;
      case 4: WriteFeatures(self, entry); break;
      case 5: Acquisition(self, entry); break;
      case 6: NodeCalls(self, entry); break;
      case 7: Registers(self, entry); break;
      case 8:  // as an application's grab loop: wait, then take what came, sometimes keep it aside
        if (WaitForImage(self, entry) && self.Chance(70)) {
          GetImage(entry);
          if (self.Chance(50)) DisconnectMaybeAgain(entry);
          // A hold needs a next frame ready behind the current one.
          if (self.Chance(g_extending ? 60 : 30) && WaitForImage(self, entry)) HoldImage(entry);
        }
        break;
      case 9: GetImage(entry); break;
      case 10: HoldImage(entry); break;
      case 11: PopImages(entry, self.random, false); break;
      case 12: ReadImage(self, entry, false); break;
      case 13: ReadImage(self, entry, true); break;
      case 14:  // a device deleted, the cameras found again
        DeleteDevice(api, entry, false);
        if (g_model.All().size() < SoakWorld::kGigeCameras + SoakWorld::kU3vCameras) Rediscover(self, api);
        break;
      case 15: Rediscover(self, api); break;
      case 16: Status(self, api, entry); break;
      case 17: ChangeAddress(entry); break;
      case 18: ConnectWhileUnplugged(self, entry); break;
      case 19: ConnectWhileWriting(entry); break;
      case 20: ImagesSideBySide(self, entry); break;
      case 21: OversizeSpell(self, entry); break;
      case 22: ChunkFramesForTheWorker(self); break;
    }
    g_callTime[call] += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
  }
  lmvx_IAlgorithm_DestroyResults(self.histogram, self.histogramResults);
  lmvx_IImageProcAPI_DestroyBitmap(imageProc, self.bitmap);
}

// ---- Phases of the run -------------------------------------------------------------------

// What a run must have done before it may end, per second of its set length: a run that did
// next to nothing proves nothing, so it goes on until these are met (up to four times its
// length) rather than failing for want of work.
struct Floor {
  const char* what;
  double perSecond;
  std::function<uint64_t()> count;
};

uint64_t Counted(Count count) { return g_counts[count]; }

std::vector<Floor> Floors() {
  const auto one = [](Count count) { return [count] { return Counted(count); }; };
  return {
      {"connects ok", 0.2, one(kConnectsOk)},
      {"GigE Vision images", 0.2, [] { return Counted(kImages) - Counted(kImagesU3v); }},
      {"USB3 Vision images", 0.1, one(kImagesU3v)},
      {"holds", 0.05, one(kHolds)},
      {"pops", 0.1, one(kPops)},
      {"image reads", 0.1, one(kReads)},
      {"images processed", 0.05, one(kProcessed)},
      {"deletes", 0.05, [] { return Counted(kDeletes) + Counted(kHandlerDeletes); }},
      {"handler connects", 0.05, one(kHandlerConnects)},
      {"handler disconnects", 0.05, one(kHandlerDisconnects)},
      {"handler feature reads", 0.05, one(kHandlerFeatureReads)},
      {"handler lists", 0.05, one(kHandlerLists)},
      {"handler image calls", 0.05, one(kHandlerImageCalls)},
      {"events on library threads", 0.05, one(kEventsOnLibraryThreads)},
      // Only the socket engine limits frame sizes.
      {"refused PayloadSize records", 0.1, [] { return g_filterEngine ? ~uint64_t{0} : Counted(kSizeRecords); }},
  };
}

// The floors not met yet, as text (empty when all are).
std::string UnmetFloors(uint64_t seconds) {
  std::string unmet;
  for (const Floor& floor : Floors()) {
    const uint64_t least = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(floor.perSecond * seconds)));
    const uint64_t done = floor.count();
    if (done < least) unmet += std::string(unmet.empty() ? "" : ", ") + floor.what + " " + std::to_string(done) + " of " + std::to_string(least);
  }
  return unmet;
}

// The application threads run for the set length and then until the floors are met; a run
// that meets them only at four times its length fails.
void RunUntilFloors(uint64_t seconds, int threads) {
  for (auto& count : g_counts) count = 0;
  const auto start = Clock::now();
  g_stopThreads = false;
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) running.emplace_back(RunAppThread, i);
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
  const auto cap = start + std::chrono::seconds(4 * seconds);
  std::string unmet = UnmetFloors(seconds);
  g_extending = !unmet.empty();
  if (g_extending) std::printf("past the set length for want of: %s\n", unmet.c_str());
  if (g_world != nullptr) g_world->SetQuiet(g_extending);
  while (!unmet.empty() && Clock::now() < cap) {
    std::this_thread::sleep_for(100ms);
    unmet = UnmetFloors(seconds);
  }
  g_stopThreads = true;
  g_extending = false;
  if (g_world != nullptr) g_world->SetQuiet(false);
  for (std::thread& thread : running) thread.join();
  const double ran = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("application threads ran %.1f s (set length %llu s)\n%s\n", ran, static_cast<unsigned long long>(seconds),
              CountsText().c_str());
  if (!unmet.empty()) Broken("minimum-counts", "floors not met in four times the set length: " + unmet);
}

// Finds the two GigE Vision test cameras by address and the USB3 Vision cameras on the driver.
void Discover(SoakWorld& world, LmvxCameraAPI api) {
  for (int i = 0; i < SoakWorld::kGigeCameras; ++i) {
    CallScope call("FindGevDevice", kCallBound);
    ASSERT_TRUE(lmvx_ICameraAPI_FindGevDevice(api, world.GigeAddress(i), 0.0)) << "GigE Vision camera " << i;
  }
  {
    std::unique_lock<std::shared_mutex> discovering(g_model.discovery);
    CallScope call("FindAllDevices", kCallBound);
    lmvx_ICameraAPI_FindAllDevices(api, 0.3, 0x11, 1);
  }
  g_model.Sync(api);
}

// Connects, starts the stream, takes one image (checked), pops it; false when no image came.
// Connects and grabs one image: popped, or kept for the caller (`keep`).
bool GrabOne(const Entry& entry, std::mt19937_64& random, bool keep = false) {
  if (!Connect(entry)) return false;
  Command(entry, "AcquisitionStart");
  const auto giveUp = Clock::now() + 10s;
  while (Clock::now() < giveUp) {
    {
      Use use(entry);
      if (!use) return false;
      CallScope call("WaitForImage", 2.0);
      if (!lmvx_IDevice_WaitForImage(entry->handle, 0.5)) continue;
    }
    GetImage(entry);
    if (HasImages(entry)) return keep || PopImages(entry, random, true);
  }
  return false;
}

// Every image popped, every device disconnected, every USB3 Vision device deleted.
void ReleaseEverything(LmvxCameraAPI api, std::mt19937_64& random, int disconnectFirstPercent = 50) {
  for (const Entry& entry : g_model.All()) {
    bool popped = !HasImages(entry);
    // Now and then a GigE Vision device with images out is disconnected first: its channel,
    // closed with frames out, goes with their pops (checked by library-accounting).
    if (!popped && !entry->u3v && static_cast<int>(random() % 100) < disconnectFirstPercent) {
      Command(entry, "AcquisitionStop");
      Disconnect(entry);
    }
    for (int attempt = 0; !popped && attempt < 3; ++attempt) {
      // Pops need no connection (a closed channel lives until its last image comes back); a
      // device whose pop was refused gets one, as an application would try.
      if (attempt > 0 && !IsConnected(entry)) Connect(entry);
      popped = PopImages(entry, random, true);
    }
    if (!popped) Broken("image-kept", "device " + entry->serial + ": an image the application has cannot be popped");
    Command(entry, "AcquisitionStop");
    Disconnect(entry);
    // A channel whose close the filter driver refused stays (with its buffers) until the
    // device's next Connect closes it again: one more Connect and Disconnect, faults over.
    sim::SimFilterDriver* filter = g_world != nullptr && g_filterEngine ? g_world->FilterDriver() : nullptr;
    if (filter != nullptr && !entry->u3v && filter->HasChannel(entry->ip)) {
      Connect(entry);
      Disconnect(entry);
    }
    if (entry->u3v) DeleteDevice(api, entry, false);
  }
}

// Once every call has returned and the cameras behave: each device's last connection event
// says what IsConnected says.
void CheckConnectionEvents() {
  for (const Entry& entry : g_model.All()) {
    const bool connected = IsConnected(entry);
    uint32_t last = 0;
    {
      std::lock_guard<std::mutex> lock(entry->eventMutex);
      last = entry->lastConnectionEvent;
    }
    if (connected != (last == 1))
      Broken("connection-events", "device " + entry->serial + " is " + (connected ? "connected" : "not connected") +
                                      " but its last connection event was " +
                                      (last == 1 ? "connected" : last == 2 ? "disconnected" : "none"));
  }
}

// Every frame queued for the application was handed out, given back unseen for a reason the
// library counts, or is still queued (soak_account.h).
void CheckFrameAccount(LmvxCameraAPI api, SoakWorld& world, bool socketEngine) {
  const FrameAccountResult account = CloseFrameAccount(api, world, socketEngine);
  std::printf("frame account: %s\n", account.text.c_str());
  if (!account.balanced) Broken("frame-account", account.text);
}

// The process's open file descriptors, each with what it is open on.
std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> open;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd == dirfd(dir)) continue;
      char target[256] = {};
      const ssize_t length = readlinkat(dirfd(dir), entry->d_name, target, sizeof target - 1);
      open[fd] = length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string("?");
    }
    closedir(dir);
  }
  return open;
}

// The open descriptors once they hold still: the test cameras' and the harness's threads may
// hold one for a moment (two looks 20 ms apart agree, or the last of a second's looks).
std::map<int, std::string> SettledDescriptors() {
  std::map<int, std::string> open = OpenDescriptors();
  for (int look = 0; look < 50; ++look) {
    std::this_thread::sleep_for(20ms);
    std::map<int, std::string> again = OpenDescriptors();
    if (again == open) break;
    open = std::move(again);
  }
  return open;
}

// The descriptors that differ between two looks: "fd 7 (socket:[123]) gone, fd 9 (...) new".
std::string DescriptorChanges(const std::map<int, std::string>& before, const std::map<int, std::string>& after) {
  std::string text;
  const auto note = [&](int fd, const std::string& what, const char* change) {
    text += (text.empty() ? "" : ", ") + std::string("fd ") + std::to_string(fd) + " (" + what + ") " + change;
  };
  for (const auto& [fd, what] : before) {
    const auto now = after.find(fd);
    if (now == after.end()) note(fd, what, "gone");
    else if (now->second != what) note(fd, what + " -> " + now->second, "reopened");
  }
  for (const auto& [fd, what] : after)
    if (before.count(fd) == 0) note(fd, what, "new");
  return text;
}

// With every image popped, every GigE Vision device disconnected and every USB3 Vision device
// deleted: no frame is lent by either driver (closed channels included) and no GigE Vision
// channel is left in the engine, at the cameras' addresses or the ones they moved to.
void CheckNothingLent(LmvxCameraAPI api, SoakWorld& world, const char* when) {
  const auto broken = [&](const std::string& what) { Broken("library-accounting", what + " " + when); };
  if (const size_t lent = world.U3vFramesLent()) broken(std::to_string(lent) + " USB3 Vision frames still lent");
  std::shared_ptr<IImageEngine> engine;
  if (api != nullptr)
    if (auto* library = dynamic_cast<CLumivexAPI*>(api)) engine = library->GigeEngine();
  auto* sockets = dynamic_cast<CSocketImageEngine*>(engine.get());
  sim::SimFilterDriver* filter = world.FilterDriver();
  for (int i = 0; i < SoakWorld::kGigeCameras; ++i) {
    for (const uint32_t address : {world.GigeAddress(i), world.GigeAddress(i) ^ 0x80u}) {
      const std::string camera = "camera " + std::to_string(i) + (address == world.GigeAddress(i) ? "" : " (moved)");
      if (sockets != nullptr && sockets->WithPool(address, [](FrameBufferPool&) {}))
        broken("a GigE Vision channel of " + camera + " is left in the socket engine");
      // A channel whose close the driver refused may stay until the next Connect; Exit closes all.
      if (filter != nullptr && api == nullptr && filter->HasChannel(address))
        broken("a filter-driver channel of " + camera + " is left open");
      if (filter != nullptr && filter->Outstanding(address) != 0)
        broken(std::to_string(filter->Outstanding(address)) + " frames of " + camera + " still lent by the filter driver");
    }
  }
  if (filter != nullptr && filter->LentFromClosedChannels() != 0)
    broken(std::to_string(filter->LentFromClosedChannels()) + " frames of closed channels still lent by the filter driver");
}

// Exit while devices stream and images are out, one camera silent, one unplugged and, on the
// filter driver, a get request the driver keeps waiting: Exit ends what waits and returns.
void ExitUnderLoad(SoakWorld& world, LmvxCameraAPI api, AppThread& self) {
  g_model.Sync(api);
  Rediscover(self, api);
  Entry streaming;
  for (const Entry& entry : g_model.All()) {
    if (!Connect(entry)) continue;
    Command(entry, "AcquisitionStart");
    WaitForImage(self, entry);
    GetImage(entry);
    HoldImage(entry);
    GetImage(entry);
    if (!entry->u3v && !streaming) streaming = entry;
  }
  world.SilenceGige(1, true);
  world.UnplugU3v(1, true);
  std::thread waiting;
  sim::SimFilterDriver* filter = world.FilterDriver();
  if (filter != nullptr && streaming) {
    PopImages(streaming, self.random, true);  // the next get asks the driver
    filter->SetFault(filter::kGetImage, sim::Delayed(std::chrono::hours(1)));
    waiting = std::thread([device = streaming->handle] {
      tlsAppThread = true;
      LmvxImageInfo image = nullptr;
      CallScope call("GetImageInfo the driver keeps waiting", kExitBound + kCallBound);
      lmvx_IDevice_GetImageInfo(device, &image);
    });
    for (int i = 0; i < 200 && filter->Waiting() == 0; ++i) std::this_thread::sleep_for(10ms);
    std::printf("Exit with %zu driver requests held\n", filter->Waiting());
  }
  ASSERT_TRUE(lmvx_ICameraAPI_UnregisterCallback(api, OnEvent));
  {
    CallScope call("ExitCameraAPI", kExitBound);
    lmvx_ExitCameraAPI();
  }
  if (waiting.joinable()) waiting.join();
  if (filter != nullptr) filter->ClearFaults();
  g_model.Clear();
  g_api = nullptr;
  world.SilenceGige(1, false);
  world.UnplugU3v(1, false);
}

// One stretch of the run with one GigE Vision engine: Init, a warm-up grab of every device,
// the application threads against the failing cameras, the checks once they stop, Exit under
// load, and what Exit must leave behind.
void RunEpoch(SoakWorld& world, bool filterEngine, uint64_t seconds, int threads, uint64_t memorySlackKb,
              std::mt19937_64& random, AppThread& self) {
  std::printf("-- %s engine, %llu s\n", filterEngine ? "filter-driver" : "socket", static_cast<unsigned long long>(seconds));
  std::fflush(stdout);
  std::string error;
  ASSERT_TRUE(world.UseFilterDriver(filterEngine, &error)) << error;
  g_filterEngine = filterEngine;
  const auto descriptors = SettledDescriptors();
  {
    CallScope call("InitCameraAPI", kCallBound);
    lmvx_InitCameraAPI();
  }
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  ASSERT_EQ(lmvx_ICameraAPI_IsUsingKernelDriver(api), filterEngine);
  g_api = api;
  OpenFrameAccount(world);
  ASSERT_TRUE(lmvx_ICameraAPI_RegisterCallback(api, OnEvent));
  {
    CallScope call("SetHeartbeatTime", kCallBound);
    ASSERT_TRUE(lmvx_ICameraAPI_SetHeartbeatTime(api, kHeartbeatSeconds));  // a silent camera is lost soon
  }
  Discover(world, api);
  ASSERT_EQ(g_model.All().size(), size_t{SoakWorld::kGigeCameras + SoakWorld::kU3vCameras});

  // Warm-up: every device once through a connect and a grab, then the same end state as the
  // run's: the allocated bytes from here on are the reference.
  // GigE Vision devices keep their image and are disconnected before its pop.
  for (const Entry& entry : g_model.All())
    ASSERT_TRUE(GrabOne(entry, random, !entry->u3v)) << "first grab of " << entry->serial;
  ReleaseEverything(api, random, 100);
  CheckNothingLent(api, world, "after the warm-up");
  world.ClearDriverLog();
  bool idle = false;
  const size_t baseline = SettledAllocatedBytes(world, &idle);
  if (!idle) Broken("memory", "a GigE Vision camera still streams although the warm-up disconnected every device");
  PrintLiveHeap("reference");
  Rediscover(self, api);

  g_handlersCallBack = true;
  world.StartFaults();
  RunUntilFloors(seconds, threads);
  g_handlersCallBack = false;
  world.StopFaults();

  // The cameras behave again: a loss under way is reported within about four heartbeats, and a
  // replugged camera is re-attached.
  std::this_thread::sleep_for(std::chrono::duration<double>((6 * kHeartbeatSeconds + 0.5) * BoundSlack()));
  CheckConnectionEvents();

  // Everything given back: nothing lent, nothing left, the allocated bytes near the reference.
  ReleaseEverything(api, random);
  CheckNothingLent(api, world, "once everything was popped, disconnected and deleted");
  CheckFrameAccount(api, world, !filterEngine);
  world.ClearDriverLog();
  const size_t after = SettledAllocatedBytes(world, &idle);
  if (!idle) Broken("memory", "a GigE Vision camera still streams although every device was disconnected");
  PrintLiveHeap("after the run");
  std::printf("allocated bytes: %zu at the reference, %zu after the run (%+.0f KiB)\n", baseline, after,
              (static_cast<double>(after) - static_cast<double>(baseline)) / 1024);
  if (after > baseline + memorySlackKb * 1024)
    Broken("memory", "allocated bytes grew from " + std::to_string(baseline) + " to " + std::to_string(after) +
                         " although everything was given back");

  ExitUnderLoad(world, api, self);
  CheckNothingLent(nullptr, world, "after Exit");
  if (sim::SimFilterDriver* filter = world.FilterDriver(); filter != nullptr && filter->OpenHandles() != 0)
    Broken("library-accounting", std::to_string(filter->OpenHandles()) + " filter-driver handles open after Exit");
  if (const auto open = SettledDescriptors(); open.size() != descriptors.size())
    Broken("library-accounting", "open file descriptors: " + std::to_string(descriptors.size()) + " before Init, " +
                                     std::to_string(open.size()) + " after Exit: " + DescriptorChanges(descriptors, open));
  ASSERT_TRUE(world.UseFilterDriver(false));
  g_filterEngine = false;
}

TEST(Soak, ApplicationThreadsHandlersAndFailingCameras) {
  tlsAppThread = true;
  g_seed = EnvNumber("LMVX_SOAK_SEED", std::random_device{}() ^ (static_cast<uint64_t>(std::random_device{}()) << 32));
  const uint64_t seconds = std::max<uint64_t>(1, EnvNumber("LMVX_SOAK_SECONDS", 10));
  const int threads = static_cast<int>(std::clamp<uint64_t>(EnvNumber("LMVX_SOAK_THREADS", 5), 1, 16));
  const uint64_t memorySlackKb = EnvNumber("LMVX_SOAK_MEMORY_SLACK_KB", kMemorySlackKb);
  std::printf("soak seed %llu (replay: LMVX_SOAK_SEED=%llu), %llu s, %d application threads\n",
              static_cast<unsigned long long>(g_seed), static_cast<unsigned long long>(g_seed),
              static_cast<unsigned long long>(seconds), threads);
  std::fflush(stdout);
  SetFailureContext(g_seed, CountsText);
  std::mt19937_64 random(g_seed);
  AppThread self{std::mt19937_64(g_seed + 1)};
  Watchdog watchdog;

  SoakWorld world(g_seed ^ 0x5EEDu);
  ASSERT_TRUE(world.Ok()) << world.Error();
  g_world = &world;
  world.StartFeeding();
  lmvx_InitImageProcAPI();
  g_imageProc = lmvx_GetImageProcAPI();
  ASSERT_NE(g_imageProc.load(), nullptr);

  // The set length with the library's own socket engine, then half of it with the filter
  // driver's engine.
  RunEpoch(world, false, seconds, threads, memorySlackKb, random, self);
  if (HasFatalFailure()) return;
  RunEpoch(world, true, std::max<uint64_t>(1, seconds / 2), threads, memorySlackKb, random, self);
  if (HasFatalFailure()) return;

  // A fresh start: one clean connect and grab on each kind of camera.
  {
    CallScope call("InitCameraAPI", kCallBound);
    lmvx_InitCameraAPI();
  }
  LmvxCameraAPI api = lmvx_GetCameraAPI();
  ASSERT_NE(api, nullptr);
  g_api = api;
  ASSERT_TRUE(lmvx_ICameraAPI_RegisterCallback(api, OnEvent));
  Discover(world, api);
  bool gigeGrabbed = false;
  bool u3vGrabbed = false;
  for (const Entry& entry : g_model.All()) {
    bool& grabbed = entry->u3v ? u3vGrabbed : gigeGrabbed;
    if (grabbed) continue;
    grabbed = GrabOne(entry, random);
    EXPECT_TRUE(grabbed) << "grab after a fresh Init from " << entry->serial;
    Command(entry, "AcquisitionStop");
    Disconnect(entry);
  }
  EXPECT_TRUE(gigeGrabbed && u3vGrabbed);
  ASSERT_TRUE(lmvx_ICameraAPI_UnregisterCallback(api, OnEvent));
  {
    CallScope call("ExitCameraAPI", kExitBound);
    lmvx_ExitCameraAPI();
  }
  g_model.Clear();
  lmvx_ExitImageProcAPI();
  world.StopFeeding();

  const std::string counts = CountsText();
  std::printf("%s\n", counts.c_str());
  std::fflush(stdout);
  g_world = nullptr;
}

}  // namespace
}  // namespace lmvx::soak
