// One camera as the application sees it: its identity from discovery, its flags, and its
// register and memory access, which the camera API object carries out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "acquisition/image_info.h"
#include "control/event_hub.h"
#include "control/gvcp_packets.h"
#include "device/description_retrieval.h"
#include "node/node_interface.h"
#include "genapi/genapi.h"
#include "node/node_tree.h"

namespace lmvx {

class CLumivexAPI;
class U3VDeviceLink;

// Device types and statuses.
inline constexpr uint32_t kDeviceTypeU3V = 1;
inline constexpr uint32_t kDeviceTypeGev = 2;
inline constexpr uint32_t kDeviceTypeU3VUnusable = 3;
inline constexpr uint32_t kDeviceTypeGevUnsupported = 4;
inline constexpr uint32_t kDeviceTypeUnset = 99;

// Features by name (GetNode ... CommandNodeIsDone) come from INodeTree: the same operations
// over the device node map.
class IDevice : public INodeTree {
 public:
  ~IDevice() override = default;
  virtual uint32_t GetDeviceType() const = 0;
  virtual bool IsU3VDevice() const = 0;
  virtual uint32_t GetIpAddress() const = 0;
  virtual uint32_t GetSubnetMask() const = 0;
  virtual uint32_t GetGateway() const = 0;
  virtual uint64_t GetMacAddress() const = 0;
  virtual uint32_t GetVersion() const = 0;
  virtual bool IsBigEndianDevice() const = 0;
  virtual uint32_t GetCharacterSet() const = 0;
  virtual uint32_t GetSupportedIpConfiguration() const = 0;
  virtual uint32_t GetEnabledIpConfiguration() const = 0;
  virtual bool SetIpConfiguration(uint8_t bits) = 0;
  virtual std::string GetManufacturerName() const = 0;
  virtual std::string GetModelName() const = 0;
  virtual std::string GetDeviceVersion() const = 0;
  virtual std::string GetManufacturerSpecificInfo() const = 0;
  virtual std::string GetSerialNumber() const = 0;
  virtual std::string GetUserDefinedName() const = 0;
  virtual bool ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway, uint32_t* status, double timeout,
                              bool ack) = 0;
  virtual bool IsConnected() const = 0;
  virtual bool IsSameSubnet() const = 0;
  virtual uint32_t IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, uint8_t skipSubnetTest) const = 0;
  virtual bool IsOnNetwork() const = 0;
  virtual bool SetRegister(uint32_t address, uint32_t value, uint32_t* status, double timeout, bool ack) = 0;
  virtual bool SetRegisterMulti(uint16_t count, const uint32_t* addresses, const uint32_t* values, uint16_t* index,
                                uint32_t* status, double timeout, bool ack) = 0;
  virtual bool GetRegister(uint32_t address, uint32_t* value, uint32_t* status, double timeout, bool ack) = 0;
  virtual bool GetRegisterMulti(uint16_t count, const uint32_t* addresses, uint32_t* values, uint16_t* index,
                                uint32_t* status, double timeout, bool ack) = 0;
  virtual bool GetMemory(uint32_t address, uint16_t length, void* buffer, uint32_t* status, double timeout,
                         bool ack) = 0;
  virtual bool SetMemory(uint32_t address, uint16_t length, const void* data, uint32_t* status, double timeout,
                         bool ack) = 0;
  // USB3 Vision device memory through the driver; `status` is never written.
  virtual bool GetMemoryU3V(uint64_t address, uint16_t length, void* buffer, uint32_t* status, double timeout,
                            bool ack) = 0;
  virtual bool SetMemoryU3V(uint64_t address, uint16_t length, const void* data, uint32_t* status, double timeout,
                            bool ack) = 0;
  virtual bool SetUserDefinedName(const std::string& name) = 0;
  virtual bool Connect() = 0;
  virtual void Disconnect() = 0;
  virtual INodeInterface GetStatisticsNode(const std::string& name) const = 0;
  virtual INodeInterface GetStatisticsNode(const std::string& name) = 0;
  virtual INodeInterface GetRootStatisticsNode() = 0;
  // Image queue and wait.
  virtual bool WaitForImage(double timeoutSeconds) = 0;
  virtual bool GetImageInfo(IImageInfo** image) = 0;
  virtual bool PopImage(IImageInfo* image) = 0;
  virtual bool HoldImage(IImageInfo* image) = 0;
  virtual bool ClearImageBuffer() = 0;
  virtual bool IsBufferEmpty() = 0;
  virtual bool IsBufferFull() = 0;
  virtual bool SetImageBufferFrameCount(uint32_t count) = 0;
  virtual uint32_t GetPendingImagesCount() = 0;
  virtual bool ResetImageQueue() = 0;
  virtual bool InitKernelImageQueue(uint32_t count) = 0;
  virtual bool InitUserImageQueue(uint32_t count) = 0;
  virtual bool AddToUserImageQueue(void* buffer, uint32_t size) = 0;
};

// Statistics register addresses served for every device.
inline constexpr uint32_t kStatisticPacketResend = 0xC017;

// The device is also the GenApi port of its own device node map: node registers reach the
// camera through it.
class CDevice : public IDevice, public GenApi::CPortImpl {
 public:
  CDevice(CLumivexAPI* api, const gvcp::DiscoveryInfo& info);
  ~CDevice() override;

  // GenApi port. Register-sized accesses (1 to 4 bytes, schema 1.0) go by READREG/WRITEREG;
  // longer ones by READMEM, or WRITEMEM when the camera supports it. A failing register
  // access raises a GenICam runtime exception; a failing memory access leaves the buffer.
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

  uint32_t GetDeviceType() const override { return type_; }
  bool IsU3VDevice() const override { return link_ != nullptr; }
  // Address and MAC are read without copying the identity: discovery and every answer use
  // them, and every image call names its stream channel by the address (kept apart, no lock).
  uint32_t GetIpAddress() const override { return ipAddress_.load(std::memory_order_acquire); }
  uint32_t GetSubnetMask() const override { return Identity().subnetMask; }
  uint32_t GetGateway() const override { return Identity().gateway; }
  uint64_t GetMacAddress() const override {
    std::lock_guard<std::mutex> lock(identityMutex_);
    return identity_.Mac();
  }
  uint32_t GetVersion() const override;
  bool IsBigEndianDevice() const override { return (Identity().deviceMode >> 31) != 0; }
  uint32_t GetCharacterSet() const override { return Identity().deviceMode & 1u; }
  uint32_t GetSupportedIpConfiguration() const override { return Identity().ipConfigOptions; }
  uint32_t GetEnabledIpConfiguration() const override { return Identity().ipConfigCurrent; }
  bool SetIpConfiguration(uint8_t bits) override;
  std::string GetManufacturerName() const override { return Identity().manufacturerName; }
  std::string GetModelName() const override { return Identity().modelName; }
  std::string GetDeviceVersion() const override { return Identity().deviceVersion; }
  std::string GetManufacturerSpecificInfo() const override { return Identity().manufacturerInfo; }
  std::string GetSerialNumber() const override { return Identity().serialNumber; }
  std::string GetUserDefinedName() const override;
  bool SetUserDefinedName(const std::string& name) override;
  bool ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway, uint32_t* status, double timeout,
                      bool ack) override;
  bool IsConnected() const override { return connected_; }
  // While a Connect sets up this GigE Vision camera (after control was given), the first of
  // that call's own exchanges the camera leaves unanswered makes the call's later exchanges
  // fail at once: Connect ends there, instead of waiting out each remaining step's time-out.
  // The rule belongs to the call (its thread, for its duration): another thread's exchange
  // with the camera neither sets it nor sees it.
  void NoteUnanswered();
  bool SilentDuringSetUp() const;
  bool IsSameSubnet() const override;
  uint32_t IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, uint8_t skipSubnetTest) const override;
  bool IsOnNetwork() const override { return onNetwork_; }
  bool SetRegister(uint32_t address, uint32_t value, uint32_t* status, double timeout, bool ack) override;
  bool SetRegisterMulti(uint16_t count, const uint32_t* addresses, const uint32_t* values, uint16_t* index,
                        uint32_t* status, double timeout, bool ack) override;
  bool GetRegister(uint32_t address, uint32_t* value, uint32_t* status, double timeout, bool ack) override;
  bool GetRegisterMulti(uint16_t count, const uint32_t* addresses, uint32_t* values, uint16_t* index,
                        uint32_t* status, double timeout, bool ack) override;
  bool GetMemory(uint32_t address, uint16_t length, void* buffer, uint32_t* status, double timeout,
                 bool ack) override;
  bool SetMemory(uint32_t address, uint16_t length, const void* data, uint32_t* status, double timeout,
                 bool ack) override;
  bool GetMemoryU3V(uint64_t address, uint16_t length, void* buffer, uint32_t* status, double timeout,
                    bool ack) override;
  bool SetMemoryU3V(uint64_t address, uint16_t length, const void* data, uint32_t* status, double timeout,
                    bool ack) override;
  // The USB3 Vision link, made once by the camera API object for a device that enumeration
  // found, before the device is listed; null for every other device.
  void MakeU3VLink();
  U3VDeviceLink* Link() const { return link_.get(); }

  // Connection (device_connection.cpp). Connect and Disconnect of one device run one at a
  // time; replacing the node map waits for feature calls under way and holds new ones.
  bool Connect() override;
  void Disconnect() override;
  bool IsWriteMemCapable();
  // True (last error set) on the library's worker, where Connect and Disconnect cannot run.
  bool RefuseOnLibraryThread() const;
  bool IsPacketResendCapable();
  uint32_t NegotiatePacketSize(uint32_t hostAddress);
  bool IsPacketResendSupported() const { return packetResendSupported_; }
  // Image objects hook their chunk node map here: built at connect when the camera has
  // chunks, released at disconnect if built. Exceptions they raise are contained.
  struct ChunkHooks {
    std::function<void(CDevice&)> build;
    std::function<void(CDevice&)> release;
  };
  void SetChunkHooks(ChunkHooks hooks);
  bool StatisticsLoaded() const { return statisticsLoaded_; }

  // Features by name (device_features.cpp).
  INodeInterface GetNode(const std::string& name) const override;
  INodeInterface GetNode(const std::string& name) override;
  INodeInterface GetRootNode() override;
  bool IsImplemented(const std::string& name) override;
  bool IsAvailable(const std::string& name) override;
  bool GetIntegerNodeValue(const std::string& name, int64_t& value) override;
  bool SetIntegerNodeValue(const std::string& name, int64_t value) override;
  bool GetIntegerNodeMin(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeMax(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeRepresentation(const std::string& name, uint32_t& representation) override;
  bool GetFloatNodeValue(const std::string& name, double& value) override;
  bool SetFloatNodeValue(const std::string& name, double value) override;
  bool GetFloatNodeMin(const std::string& name, double& value) override;
  bool GetFloatNodeMax(const std::string& name, double& value) override;
  bool GetFloatNodeIncrement(const std::string& name, double& value) override;
  bool GetFloatNodeUnit(const std::string& name, std::string& unit) override;
  bool GetFloatNodeRepresentation(const std::string& name, uint32_t& representation) override;
  bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& values) override;
  bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) override;
  bool GetStringNodeValue(const std::string& name, std::string& value) override;
  bool SetStringNodeValue(const std::string& name, const std::string& value) override;
  bool GetStringNodeMaxLength(const std::string& name, int64_t& length) override;
  bool GetBooleanNodeValue(const std::string& name, bool& value) override;
  bool SetBooleanNodeValue(const std::string& name, bool value) override;
  bool CommandNodeExecute(const std::string& name) override;
  bool CommandNodeIsDone(const std::string& name, bool& done) override;
  INodeInterface GetStatisticsNode(const std::string& name) const override;
  INodeInterface GetStatisticsNode(const std::string& name) override;
  INodeInterface GetRootStatisticsNode() override;

  // Image queue and wait (device_images.cpp). GetImageInfo, PopImage and HoldImage of one
  // device are for one application thread at a time; waits may run on several at once.
  bool WaitForImage(double timeoutSeconds) override;
  bool GetImageInfo(IImageInfo** image) override;
  bool PopImage(IImageInfo* image) override;
  bool HoldImage(IImageInfo* image) override;
  bool ClearImageBuffer() override;
  bool IsBufferEmpty() override;
  bool IsBufferFull() override;
  bool SetImageBufferFrameCount(uint32_t count) override;
  uint32_t GetPendingImagesCount() override;
  bool ResetImageQueue() override;
  bool InitKernelImageQueue(uint32_t count) override;
  bool InitUserImageQueue(uint32_t count) override;
  bool AddToUserImageQueue(void* buffer, uint32_t size) override;
  // Wakes the device's waiters: the image-arrived flag is set, then the condition broadcast
  // under the image-wait mutex so that a waiter about to sleep cannot miss it.
  void SignalImageArrived();
  void ResetImageArrived() { imageArrived_ = false; }
  void SetWaitStart(int64_t ns) { waitStart_ = ns; }
  // Sleeps until an image is signalled or the time has passed (0: looks once); the flag.
  bool AwaitImage(std::chrono::milliseconds time);
  // Acquisition start: every image object's chunk adapter is to be attached afresh.
  void ClearChunkAdaptersAttached();
  size_t ImageObjectCount() const;
  // The GigE stream's frame-size limit follows PayloadSize however the frame grows or the
  // stream starts (device_features.cpp). At connect: a change of any node PayloadSize
  // depends on lifts the limit to that of an undeclared payload size until the next start
  // reads it. On image calls: frames dropped over the limit since the last look make
  // PayloadSize be read afresh from the camera, and the limit follow it.
  void WatchPayloadSize();
  // Reads only local state and returns at once: a new drop count queues one re-read.
  void FollowPayloadSizeAfterDrops();

  // Used by the camera API object (worker and application threads).
  void SetDiscoveryInfo(const gvcp::DiscoveryInfo& info);
  // A consistent copy of the identity; the worker may rewrite it at any time.
  gvcp::DiscoveryInfo Identity() const;
  void SetIpAddressInfo(uint32_t ip, uint32_t mask, uint32_t gateway);
  // Every change of the connected flag is numbered for the events that report it.
  CConnectionEvents::Change ChangeConnected(bool connected) { return connectionEvents_->Set(connected_, connected); }
  void SetConnected(bool connected) { ChangeConnected(connected); }
  bool ExchangeConnected(bool connected) { return ChangeConnected(connected).was; }
  const ConnectionEventsPtr& ConnectionEvents() const { return connectionEvents_; }
  // The change number a record about the connection raised now carries.
  uint64_t ConnectionRecordNumber(ConnectionNews news) const {
    return connectionEvents_->NumberForRecord(connected_, news);
  }
  void SetOnNetwork(bool onNetwork) { onNetwork_ = onNetwork; }
  void SetDeviceType(uint32_t type) { type_ = type; }
  void SetStatus(uint32_t status) { status_ = status; }
  uint32_t GetStatus() const { return status_; }
  // Heartbeat ticks a camera may stay silent before it counts as lost; its answers refill it.
  static constexpr uint32_t kFreshHeartbeatCounter = 3;
  uint32_t GetHeartbeatCounter() const { return heartbeatCounter_; }
  void SetHeartbeatCounter(uint32_t counter) { heartbeatCounter_ = counter; }
  // Counts one heartbeat down (never below 0) in one atomic step; the count before it.
  uint32_t TakeHeartbeat() {
    uint32_t counter = heartbeatCounter_.load();
    while (counter != 0 && !heartbeatCounter_.compare_exchange_weak(counter, counter - 1)) {
    }
    return counter;
  }
  void RefreshHeartbeatCounter() { heartbeatCounter_ = kFreshHeartbeatCounter; }
  uint32_t GetImageBufferFrameCount() const { return imageBufferFrameCount_; }
  // The GigE stream channel the connection opened (0: none), named by the address the camera
  // had then: the image calls of the connection and its close go to it, whatever address the
  // camera has since. Without one, the channel of the current address.
  uint32_t SwapStreamChannel(uint32_t channel) { return streamChannel_.exchange(channel); }
  uint32_t StreamChannel() const {
    const uint32_t channel = streamChannel_.load();
    return channel != 0 ? channel : GetIpAddress();
  }
  // GenICam schema of the loaded description as two digits (10 for 1.0, 11 for 1.1).
  void SetSchemaVersion(uint16_t version) { schemaVersion_ = version; }
  uint16_t GetSchemaVersion() const { return schemaVersion_; }
  void SetWriteMemSupported(bool supported) { writeMemSupported_ = supported; }
  bool IsWriteMemSupported() const { return writeMemSupported_; }
  GenApi::CNodeMapRef& DeviceNodeMap() { return deviceNodeMap_; }
  GenApi::CNodeMapRef& StatisticsNodeMap() { return statisticsNodeMap_; }

  // Description retrieval over this device (description_retrieval.h); device_description.cpp.
  bool LoadGenICamXml();
  bool LoadCustomXml();
  bool LoadDeviceXml();
  bool LoadMandatoryXml();
  bool LoadXmlFromUrl(const std::string& url);
  uint16_t GetXmlSchemaVersion() const;
  DescriptionState& Description() { return description_; }
  // Where the custom-description switch and path come from (the API parameters).
  void SetCustomXmlSource(std::function<bool()> enabled, std::function<std::string()> file) {
    customXmlEnabled_ = std::move(enabled);
    customXmlFile_ = std::move(file);
  }

 private:
  CDescriptionRetrieval Retrieval();

  CLumivexAPI* api_;
  DescriptionState description_;
  std::function<bool()> customXmlEnabled_;
  std::function<std::string()> customXmlFile_;
  mutable std::mutex identityMutex_;
  gvcp::DiscoveryInfo identity_;
  std::atomic<uint32_t> ipAddress_{0};  // identity_.ip, written with it under its lock
  std::atomic<uint32_t> streamChannel_{0};
  std::atomic<uint32_t> type_{kDeviceTypeUnset};
  std::atomic<uint32_t> status_{0};
  std::atomic<uint32_t> heartbeatCounter_{0};
  std::atomic<uint32_t> imageBufferFrameCount_;
  std::atomic<bool> connected_{false};
  // Shared with the device's events on their way: retired when the device goes.
  const ConnectionEventsPtr connectionEvents_ = std::make_shared<CConnectionEvents>();
  std::atomic<uint64_t> framesOverLimitSeen_{0};  // the engine's count at the last look
  std::atomic<int64_t> payloadSizeFollowed_{-1};   // PayloadSize at connect or the last look
  std::atomic<bool> payloadRereadQueued_{false};
  // PayloadSize from the camera, once, and the channel's limit after it (stream upkeep thread).
  void RereadPayloadSize();
  std::atomic<bool> onNetwork_{false};
  std::atomic<uint16_t> schemaVersion_{10};
  std::atomic<bool> writeMemSupported_{false};
  // Reads and writes the camera API object's stream statistics for this device.
  class CStatisticsPort : public GenApi::CPortImpl {
   public:
    explicit CStatisticsPort(CDevice* device) : device_(device) {}
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

   private:
    CDevice* device_;
  };

  template <typename Op>
  bool OnFeature(const std::string& name, Op&& op) const;
  bool AccessModeOf(const std::string& name, GenApi::EAccessMode& mode) const;
  // Connect and Disconnect under the connect lock, their events held by the caller.
  bool ConnectLocked();
  void DisconnectLocked();
  // The connect sequence proper; the caller holds the connect lock.
  bool ConnectGev();
  // The set-up steps of one Connect of this device on this thread: whether one of them went
  // unanswered. Lives on the connecting thread's stack for the steps and the release after.
  class CSetUpSteps {
   public:
    explicit CSetUpSteps(const CDevice& device);
    ~CSetUpSteps();
    CSetUpSteps(const CSetUpSteps&) = delete;
    CSetUpSteps& operator=(const CSetUpSteps&) = delete;
    bool Silent() const { return silent_; }

   private:
    friend class CDevice;
    const CDevice* device_;
    CSetUpSteps* outer_;
    bool silent_ = false;
  };
  // This thread's set-up steps of this device, if it is setting it up.
  CSetUpSteps* SetUpStepsHere() const;
  static thread_local CSetUpSteps* setUpStepsOfThread_;  // innermost first
  // Connect's steps after control was given: stream channel, description, packet size.
  bool SetUpGev(uint32_t host);
  void FinishConnect(bool result);
  // The image objects without a frame get chunk maps when the camera offers chunk features
  // (ChunkModeActive available): at connect, and after a write through the device's
  // features made it offer them. What the image calls then read.
  void BuildChunkMaps();
  void FollowChunkFeaturesAfterWrite() {
    if (!chunksBuilt_ && connected_) BuildChunkMaps();
  }
  // The disconnect exchange, and the end of the connection also when it goes unanswered.
  void EndConnection();
  void LoadStatistics();
  // The USB3 Vision halves of connect and disconnect (device_u3v.cpp).
  bool ConnectU3V();
  void DisconnectU3V();
  void EndU3VConnection();
  // The stream-enable register of a USB3 Vision device (1 streams, 0 stops).
  bool WriteStreamEnable(uint32_t value);
  // Port access of a USB3 Vision device: in pieces, a failed one raises.
  void ReadU3V(uint8_t* buffer, uint64_t address, uint64_t length);
  void WriteU3V(const uint8_t* data, uint64_t address, uint64_t length);
  // Port pieces: at most one READMEM or WRITEMEM each.
  void ReadPieces(uint8_t* buffer, uint32_t address, uint32_t length);
  void WritePieces(const uint8_t* data, uint32_t address, uint32_t length);

  std::mutex connectMutex_;
  mutable std::shared_mutex nodeMapMutex_;
  // Holds the node maps exclusively while they are replaced and marks the calling thread as
  // the one doing it: a feature call that thread makes meanwhile (a log handler run inside
  // Connect) fails at once with false instead of waiting for itself.
  class CMapReplacement {
   public:
    explicit CMapReplacement(const CDevice& device);
    ~CMapReplacement();
    CMapReplacement(const CMapReplacement&) = delete;
    CMapReplacement& operator=(const CMapReplacement&) = delete;

   private:
    std::unique_lock<std::shared_mutex> lock_;
    const CDevice* outer_;
  };
  // True on the thread that is replacing this device's node maps.
  bool ReplacingMapsHere() const;
  std::atomic<bool> packetResendSupported_{false};
  std::atomic<bool> statisticsLoaded_{false};
  // The connection's camera offers chunk features: its image objects carry chunk maps.
  std::atomic<bool> chunksBuilt_{false};
  std::mutex chunkHooksMutex_;  // a leaf: the hooks and the chunk source
  ChunkHooks chunkHooks_;
  // The description the chunk maps are built from (its text, or its file when the text is
  // empty), as the connection loaded it: kept apart from the node map, so that an image call
  // never waits for a map another thread is replacing.
  std::shared_ptr<const std::string> chunkSource_ = std::make_shared<const std::string>();
  bool chunkSourceIsFile_ = false;
  CStatisticsPort statisticsPort_{this};
  std::unique_ptr<U3VDeviceLink> link_;

  // Image objects (device_images.cpp): the last is the current one, the others are held.
  void InitImageObjects();
  CImageInfo& CurrentImage();
  void LoadImageChunkMap(CImageInfo& image);
  std::mutex imageWaitMutex_;
  std::condition_variable imageWaitCondition_;
  std::atomic<bool> imageArrived_{false};
  std::atomic<int64_t> waitStart_{0};
  mutable std::mutex imagesMutex_;  // the list only; the objects belong to the application thread
  // What the image objects hold (frame, chunk data) changes under this lock: the application
  // thread's get, hold and pop, and the chunk maps Connect and Disconnect build and release
  // from other threads. Recursive: a get gives unreadable chunk data back through a pop.
  mutable std::recursive_mutex imageStateMutex_;
  std::vector<std::unique_ptr<CImageInfo>> images_;
  // images_.back(), set with the list: the per-frame calls read it without the list lock.
  std::atomic<CImageInfo*> current_{nullptr};
  // Last: released first, before anything their nodes might reach through the port.
  GenApi::CNodeMapRef deviceNodeMap_{"Device"};
  GenApi::CNodeMapRef statisticsNodeMap_{"Device"};
};

}  // namespace lmvx
