#include "support/camera/camera_description.h"

#include <cstdio>

#include "support/camera/test_camera.h"
#include "support/zip_writer.h"

namespace lmvx::test {
namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string IntReg(const std::string& name, uint32_t address, int length, const std::string& access) {
  return "  <IntReg Name=\"" + name + "\">\n    <Address>" + Hex(address) + "</Address>\n    <Length>" +
         std::to_string(length) + "</Length>\n    <AccessMode>" + access +
         "</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
         "    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n  </IntReg>\n";
}

}  // namespace

std::string CameraDescription(const CameraDescriptionOptions& o) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  x += "<RegisterDescription ModelName=\"TC-1\" VendorName=\"Lumivex Test\" StandardNameSpace=\"GEV\" "
       "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"" +
       std::to_string(o.schemaMinor) +
       "\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
       "ProductGuid=\"3f0b6c2e-1d84-4a57-9e6b-7c20d5a1f934\" VersionGuid=\"b71e4d09-2a6c-4f38-8d15-e90c3b6a2f47\" "
       "xmlns=\"http://www.genicam.org/GenApi/Version_1_" +
       std::to_string(o.schemaMinor) + "\">\n";
  x += "  <Category Name=\"Root\" NameSpace=\"Standard\">\n";
  for (const char* f : {"DeviceUserID", "Width", "Height", "PixelFormat", "PayloadSize", "GevSCPSPacketSize",
                        "GevSCPD", "AcquisitionStart", "AcquisitionStop", "ChunkModeActive", "ReverseX",
                        "TwoByteRegister", "LongRegister"}) {
    if (std::string(f) == "GevSCPSPacketSize" && !o.packetSizeFeature) continue;
    x += std::string("    <pFeature>") + f + "</pFeature>\n";
  }
  x += "  </Category>\n";
  x += "  <StringReg Name=\"DeviceUserID\">\n    <Address>0xE8</Address>\n    <Length>16</Length>\n"
       "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n  </StringReg>\n";
  for (const char* dim : {"Width", "Height"}) {
    x += std::string("  <Integer Name=\"") + dim + "\">\n    <pValue>" + dim +
         "Reg</pValue>\n    <Min>8</Min>\n    <Max>4096</Max>\n    <Inc>8</Inc>\n  </Integer>\n";
  }
  x += IntReg("WidthReg", camera_reg::kWidth, 4, "RW");
  x += IntReg("HeightReg", camera_reg::kHeight, 4, "RW");
  x += "  <Enumeration Name=\"PixelFormat\">\n"
       "    <EnumEntry Name=\"Mono8\">\n      <Value>" + std::to_string(kMono8) + "</Value>\n    </EnumEntry>\n"
       "    <EnumEntry Name=\"Mono16\">\n      <Value>" + std::to_string(kMono16) + "</Value>\n    </EnumEntry>\n"
       "    <pValue>PixelFormatReg</pValue>\n  </Enumeration>\n";
  x += IntReg("PixelFormatReg", camera_reg::kPixelFormat, 4, "RW");
  x += "  <IntSwissKnife Name=\"PayloadSize\">\n    <pVariable Name=\"W\">WidthReg</pVariable>\n"
       "    <pVariable Name=\"H\">HeightReg</pVariable>\n    <pVariable Name=\"PF\">PixelFormatReg</pVariable>\n"
       "    <Formula>W * H * ((PF &gt;&gt; 16) &amp; 0xFF) / 8</Formula>\n  </IntSwissKnife>\n";
  if (o.packetSizeFeature) {
    x += "  <Integer Name=\"GevSCPSPacketSize\">\n    <pValue>GevSCPSPacketSizeReg</pValue>\n    <Min>" +
         std::to_string(o.packetSizeMin) + "</Min>\n    <Max>" + std::to_string(o.packetSizeMax) +
         "</Max>\n    <Inc>" + std::to_string(o.packetSizeInc) + "</Inc>\n  </Integer>\n";
    x += "  <MaskedIntReg Name=\"GevSCPSPacketSizeReg\">\n    <Address>0xD04</Address>\n    <Length>4</Length>\n"
         "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
         "    <LSB>31</LSB>\n    <MSB>16</MSB>\n    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n"
         "  </MaskedIntReg>\n";
  }
  x += "  <Integer Name=\"GevSCPD\">\n    <pValue>GevSCPDReg</pValue>\n    <Min>0</Min>\n    <Max>100000</Max>\n"
       "  </Integer>\n";
  x += IntReg("GevSCPDReg", 0xD08, 4, "RW");
  for (const auto& [name, address] : {std::pair<const char*, uint32_t>{"AcquisitionStart", camera_reg::kAcquisitionStart},
                                      {"AcquisitionStop", camera_reg::kAcquisitionStop}}) {
    x += std::string("  <Command Name=\"") + name + "\">\n    <pValue>" + name +
         "Reg</pValue>\n    <CommandValue>1</CommandValue>\n  </Command>\n";
    x += IntReg(std::string(name) + "Reg", address, 4, "RW");
  }
  x += "  <Boolean Name=\"ChunkModeActive\">\n    <pValue>ChunkModeActiveReg</pValue>\n    <OnValue>1</OnValue>\n"
       "    <OffValue>0</OffValue>\n  </Boolean>\n";
  x += IntReg("ChunkModeActiveReg", camera_reg::kChunkModeActive, 4, "RW");
  // Implemented but never available: NA, not NI.
  x += "  <Integer Name=\"ReverseXAvailable\">\n    <Value>0</Value>\n  </Integer>\n";
  x += "  <Integer Name=\"ReverseX\">\n    <pIsAvailable>ReverseXAvailable</pIsAvailable>\n    <Value>0</Value>\n"
       "  </Integer>\n";
  x += IntReg("TwoByteRegister", camera_reg::kTwoByteRegister, 2, "RW");
  x += "  <Register Name=\"LongRegister\">\n    <Address>" + Hex(camera_reg::kLongRegister) + "</Address>\n    <Length>" +
       std::to_string(camera_reg::kLongRegisterBytes) +
       "</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n"
       "    <Cachable>NoCache</Cachable>\n  </Register>\n";
  x += "  <Port Name=\"Device\"/>\n";
  const std::string end = "</RegisterDescription>\n";
  // Comment lines, then spaces to the exact size.
  const std::string line = "  <!-- padding of the test camera's description, as some cameras carry -->\n";
  while (x.size() + end.size() + line.size() <= o.padTo) x += line;
  if (x.size() + end.size() < o.padTo) x.append(o.padTo - x.size() - end.size(), ' ');
  return x + end;
}

void PutCameraRegisters(const MemoryWriter& put) {
  const auto word = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  put(camera_reg::kWidth, word(640));
  put(camera_reg::kHeight, word(480));
  put(camera_reg::kPixelFormat, word(kMono8));
  put(camera_reg::kChunkModeActive, word(0));
  put(camera_reg::kLongRegister, std::string(camera_reg::kLongRegisterBytes, '\0'));
}

std::string UrlRegister(const std::string& url) {
  std::string text = url.substr(0, 511);
  text.resize(512, '\0');
  return text;
}

std::string LocalUrlText(const std::string& name, uint32_t address, uint64_t length, const std::string& scheme) {
  char text[64];
  std::snprintf(text, sizeof text, ";%X;%llX", address, static_cast<unsigned long long>(length));
  return scheme + name + text;
}

std::string ServedBytes(const std::string& text, bool zipped, const std::string& entryName) {
  return zipped ? MakeZip(entryName, text) : text;
}

void PublishDescription(const MemoryWriter& put, uint32_t address, const std::string& bytes,
                        const std::string& firstUrl, const std::string& secondUrl) {
  if (!bytes.empty()) put(address, bytes);
  put(0x0200, UrlRegister(firstUrl));
  put(0x0400, UrlRegister(secondUrl));
}

std::string ServeCameraDescription(TestCamera& camera, const CameraDescriptionOptions& options, bool zipped) {
  const MemoryWriter put = [&camera](uint32_t address, const std::string& bytes) { camera.PutMemory(address, bytes); };
  PutCameraRegisters(put);
  const std::string bytes = ServedBytes(CameraDescription(options), zipped, "TC-1.xml");
  const std::string url = LocalUrlText(zipped ? "TC-1.zip" : "TC-1.xml", TestCamera::kDescriptionAddress, bytes.size(),
                                       "Local:");
  PublishDescription(put, TestCamera::kDescriptionAddress, bytes, url, "");
  return url;
}

}  // namespace lmvx::test
