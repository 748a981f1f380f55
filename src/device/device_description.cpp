// The device's description retrieval: its memory reads, log and port as the retrieval's context.
#include <utility>

#include "control/lumivex_api.h"
#include "control/u3v_device_link.h"
#include "device/device.h"

namespace lmvx {

namespace {
constexpr uint32_t kManifestRequest = 0x8000E01C;
}  // namespace

CDescriptionRetrieval CDevice::Retrieval() {
  DescriptionContext context;
  context.readMemory = [this](uint32_t address, uint16_t length, void* buffer) {
    return GetMemory(address, length, buffer, nullptr, 0.0, true);
  };
  context.log = [this](uint32_t kind, uint32_t severity, const std::string& message) {
    api_->NotifyLog(this, kind, severity, 0, message);
  };
  // The API parameters' custom-description switch and path join here once the API parameter
  // map reaches the device; unset means off.
  context.customXmlEnabled = customXmlEnabled_;
  context.customXmlFile = customXmlFile_;
  if (U3VDeviceLink* link = Link()) {
    context.manifestRequest = [link](uint8_t* record) {
      return platform::IoControlInPlace(link->ControlHandle(), kManifestRequest, record, kManifestRecordSize);
    };
    context.readMemoryU3v = [this](uint64_t address, uint16_t length, void* buffer) {
      return GetMemoryU3V(address, length, buffer, nullptr, 0.0, true);
    };
  }
  context.port = this;
  context.usb3Vision = IsU3VDevice();
  return CDescriptionRetrieval(std::move(context), deviceNodeMap_, description_);
}

bool CDevice::LoadGenICamXml() { return Retrieval().LoadGenICamXml(); }
bool CDevice::LoadCustomXml() { return Retrieval().LoadCustomXml(); }
bool CDevice::LoadDeviceXml() { return Retrieval().LoadDeviceXml(); }
bool CDevice::LoadMandatoryXml() { return Retrieval().LoadMandatoryXml(); }
bool CDevice::LoadXmlFromUrl(const std::string& url) { return Retrieval().LoadXmlFromUrl(url); }
uint16_t CDevice::GetXmlSchemaVersion() const { return CDescriptionRetrieval::SchemaVersionOf(description_.text); }

}  // namespace lmvx
