// The device's description retrieval: its memory reads, log and port as the retrieval's context.
#include <utility>

#include "control/lumivex_api.h"
#include "device.h"

namespace lmvx {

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
