/*
 * Builds the GenICam XML of a test camera as text and writes it, with starting values for
 * registers it describes, into camera memory. CameraDescription joins nodes made by small string
 * helpers; the nodes refer to one another only by name, so a feature and the register node behind
 * it must change together. ServeCameraDescription runs the whole path for a TestCamera: registers,
 * XML, optional zip, then a URL made from the final byte count. Memory is written through a
 * MemoryWriter callback, so the lower steps do not depend on TestCamera.
 */
#include "support/camera/camera_description.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "control/gvcp_packets.h"

#include "support/camera/test_camera.h"
#include "support/zip_writer.h"

namespace lmvx::test {
namespace {

constexpr uint32_t kStreamChannelCountRegister = 0x0904;
constexpr uint32_t kTimestampFrequencyRegister = 0x093C;  // high word, then low word

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// `extra` lands between Address and Length. ChunkEnableReg uses that place for a pIndex, which
// adds a selector-dependent offset to the address.
std::string IntReg(const std::string& name, uint32_t address, int length, const std::string& access,
                   const std::string& extra = {}) {
  return "  <IntReg Name=\"" + name + "\">\n    <Address>" + Hex(address) + "</Address>\n" + extra + "    <Length>" +
         std::to_string(length) + "</Length>\n    <AccessMode>" + access +
         "</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
         "    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n  </IntReg>\n";
}

std::string Category(const std::string& name, std::initializer_list<const char*> features, bool packetSize) {
  std::string x = "  <Category Name=\"" + name + "\" NameSpace=\"Standard\">\n";
  for (const char* f : features) {
    // With the option off, PacketSizeNodes is not written either, so a pFeature kept here would
    // name a node that does not exist. The std::string makes this a comparison of text, not of
    // pointers.
    if (std::string(f) == "GevSCPSPacketSize" && !packetSize) continue;
    x += std::string("    <pFeature>") + f + "</pFeature>\n";
  }
  return x + "  </Category>\n";
}

// The value comes from a node called `name` + "Reg", which the caller must add itself. `extra`
// follows the pValue and carries, for example, the pSelected of ChunkSelector.
std::string Enumeration(const std::string& name, std::initializer_list<std::pair<const char*, uint32_t>> entries,
                        const std::string& extra = {}) {
  std::string x = "  <Enumeration Name=\"" + name + "\">\n";
  for (const auto& [entry, value] : entries)
    x += std::string("    <EnumEntry Name=\"") + entry + "\">\n      <Value>" + std::to_string(value) +
         "</Value>\n    </EnumEntry>\n";
  return x + "    <pValue>" + name + "Reg</pValue>\n" + extra + "  </Enumeration>\n";
}

// Unlike Enumeration, `value` is the full name of the backing node; no "Reg" is appended. That
// node must hold 1 for true and 0 for false.
std::string Boolean(const std::string& name, const std::string& value) {
  return "  <Boolean Name=\"" + name + "\">\n    <pValue>" + value +
         "</pValue>\n    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n  </Boolean>\n";
}

std::string FloatReg(const std::string& name, uint32_t address, const std::string& unit) {
  return "  <FloatReg Name=\"" + name + "\">\n    <Address>" + Hex(address) +
         "</Address>\n    <Length>4</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n"
         "    <Cachable>NoCache</Cachable>\n    <Endianess>BigEndian</Endianess>\n    <Unit>" + unit +
         "</Unit>\n  </FloatReg>\n";
}

// GenApi takes a ChunkID as bare hex digits, so Hex() with its 0x prefix does not fit here; an id
// of 1 becomes 00000001.
std::string ChunkPort(const std::string& name, uint32_t id) {
  char hexId[16];
  std::snprintf(hexId, sizeof hexId, "%08X", id);
  return "  <Port Name=\"" + name + "\">\n    <ChunkID>" + hexId + "</ChunkID>\n  </Port>\n";
}

// A big-endian unsigned value of `length` bytes at `address` of a chunk port.
std::string ChunkValue(const std::string& name, const std::string& port, uint32_t address, int length) {
  return "  <IntReg Name=\"" + name + "\">\n    <Address>" + Hex(address) + "</Address>\n    <Length>" +
         std::to_string(length) + "</Length>\n    <AccessMode>RO</AccessMode>\n    <pPort>" + port +
         "</pPort>\n    <Cachable>NoCache</Cachable>\n    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n"
         "  </IntReg>\n";
}

std::string AcquisitionNodes() {
  std::string x;
  for (const auto& [name, address] : {std::pair<const char*, uint32_t>{"AcquisitionStart", camera_reg::kAcquisitionStart},
                                      {"AcquisitionStop", camera_reg::kAcquisitionStop}}) {
    // Executing the command writes CommandValue, 1, to the "Reg" node added just below, and so to
    // the camera's register.
    x += std::string("  <Command Name=\"") + name + "\">\n    <pValue>" + name +
         "Reg</pValue>\n    <CommandValue>1</CommandValue>\n  </Command>\n";
    x += IntReg(std::string(name) + "Reg", address, 4, "RW");
  }
  x += Enumeration("AcquisitionMode", {{"Continuous", kAcquisitionContinuous}, {"SingleFrame", kAcquisitionSingleFrame}});
  x += IntReg("AcquisitionModeReg", camera_reg::kAcquisitionMode, 4, "RW");
  x += FloatReg("AcquisitionFrameRate", camera_reg::kAcquisitionFrameRate, "Hz");
  x += Boolean("AcquisitionFrameRateEnable", "AcquisitionFrameRateEnableReg");
  x += IntReg("AcquisitionFrameRateEnableReg", camera_reg::kAcquisitionFrameRateEnable, 4, "RW");
  return x;
}

std::string ChunkNodes() {
  std::string x = Boolean("ChunkModeActive", "ChunkModeActiveReg");
  x += IntReg("ChunkModeActiveReg", camera_reg::kChunkModeActive, 4, "RW");
  x += Enumeration("ChunkSelector", {{"Timestamp", 0}, {"FrameID", 1}}, "    <pSelected>ChunkEnable</pSelected>\n");
  x += IntReg("ChunkSelectorReg", camera_reg::kChunkSelector, 4, "RW");
  x += Boolean("ChunkEnable", "ChunkEnableReg");
  // The register address follows the selector: Timestamp (0) reaches kChunkEnable and FrameID (1)
  // reaches kChunkEnable + 4. One ChunkEnable feature thus serves both words, and a new selector
  // entry would take the next word.
  x += IntReg("ChunkEnableReg", camera_reg::kChunkEnable, 4, "RW", "    <pIndex Offset=\"4\">ChunkSelectorReg</pIndex>\n");
  // Fixed views of the two enables, for PayloadSize.
  x += IntReg("ChunkTimestampEnableReg", camera_reg::kChunkEnable, 4, "RO");
  // Selector value 1 times the index offset 4. PayloadSize can read both enables through these
  // views, whatever ChunkSelector is set to at the time.
  x += IntReg("ChunkFrameIDEnableReg", camera_reg::kChunkEnable + 4, 4, "RO");
  x += ChunkPort("ImageInfoPort", chunk::kGeometryId);
  // Offset within the geometry chunk: five 4-byte fields at 0 to 16, then the pixel format at 20,
  // 24 bytes in all. With its own 8-byte tag and the 8-byte tag of the image this makes the 40 in
  // the PayloadSize formula, so a field added here changes that number too.
  uint32_t at = 0;
  for (const char* name : {"ChunkWidth", "ChunkHeight", "ChunkOffsetX", "ChunkOffsetY", "ChunkLinePitch"}) {
    x += ChunkValue(name, "ImageInfoPort", at, 4);
    at += 4;
  }
  x += Enumeration("ChunkPixelFormat", {{"Mono8", kMono8}, {"Mono16", kMono16}, {"BayerRG8", kBayerRG8}});
  x += ChunkValue("ChunkPixelFormatReg", "ImageInfoPort", at, 4);
  x += ChunkPort("TimestampPort", chunk::kTimestampId);
  // 8 bytes of value plus an 8-byte tag are the 16 that PayloadSize adds when this chunk is
  // enabled; the frame id chunk has the same size.
  x += ChunkValue("ChunkTimestamp", "TimestampPort", 0, 8);
  x += ChunkPort("FrameIDPort", chunk::kFrameIdId);
  x += ChunkValue("ChunkFrameID", "FrameIDPort", 0, 8);
  return x;
}

// The limits are read from the camera's registers instead of being fixed in the XML, so changing
// those registers changes the accepted range without a new description.
std::string PacketSizeNodes() {
  std::string x = "  <Integer Name=\"GevSCPSPacketSize\">\n    <pValue>GevSCPSPacketSizeReg</pValue>\n"
                  "    <pMin>PacketSizeMinReg</pMin>\n    <pMax>PacketSizeMaxReg</pMax>\n"
                  "    <pInc>PacketSizeIncReg</pInc>\n  </Integer>\n";
  // Big-endian bit numbering counts from the top, so bits 16 to 31 are the low half of the word.
  // The upper half of this GigE Vision register holds flags such as do-not-fragment, which must
  // not show up in the packet size.
  x += "  <MaskedIntReg Name=\"GevSCPSPacketSizeReg\">\n    <Address>0xD04</Address>\n    <Length>4</Length>\n"
       "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
       "    <LSB>31</LSB>\n    <MSB>16</MSB>\n    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n"
       "  </MaskedIntReg>\n";
  x += IntReg("PacketSizeMinReg", camera_reg::kPacketSizeMin, 4, "RO");
  x += IntReg("PacketSizeMaxReg", camera_reg::kPacketSizeMax, 4, "RO");
  x += IntReg("PacketSizeIncReg", camera_reg::kPacketSizeInc, 4, "RO");
  return x;
}

}  // namespace

// The options decide the schema version, whether the packet size feature exists, and the least
// length of the text. Node order is free for the references: categories name features that are
// only added further down.
std::string CameraDescription(const CameraDescriptionOptions& o) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // schemaMinor goes into both the attribute and the namespace, since the two have to agree: 1
  // gives SchemaMinorVersion 1 and Version_1_1.
  x += "<RegisterDescription ModelName=\"TC-1\" VendorName=\"Lumivex Test\" StandardNameSpace=\"GEV\" "
       "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"" +
       std::to_string(o.schemaMinor) +
       "\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
       "ProductGuid=\"3f0b6c2e-1d84-4a57-9e6b-7c20d5a1f934\" VersionGuid=\"b71e4d09-2a6c-4f38-8d15-e90c3b6a2f47\" "
       "xmlns=\"http://www.genicam.org/GenApi/Version_1_" +
       std::to_string(o.schemaMinor) + "\">\n";
  x += Category("Root", {"DeviceUserID", "Width", "Height", "PixelFormat", "PayloadSize", "Gain", "HiddenFeature",
                         "TwoByteRegister", "LongRegister", "AcquisitionControl", "TransportLayerControl",
                         "ChunkDataControl"}, o.packetSizeFeature);
  x += Category("AcquisitionControl", {"AcquisitionMode", "AcquisitionStart", "AcquisitionStop",
                                       "AcquisitionFrameRateEnable", "AcquisitionFrameRate"}, true);
  x += Category("TransportLayerControl", {"GevStreamChannelCount", "GevSCPSPacketSize", "GevSCPD", "GevSCPHostPort",
                                          "GevSCDA", "GevTimestampTickFrequency"}, o.packetSizeFeature);
  x += Category("ChunkDataControl", {"ChunkModeActive", "ChunkSelector", "ChunkEnable", "ChunkWidth",
                                     "ChunkHeight", "ChunkOffsetX", "ChunkOffsetY", "ChunkLinePitch",
                                     "ChunkPixelFormat", "ChunkTimestamp", "ChunkFrameID"}, true);
  x += "  <StringReg Name=\"DeviceUserID\">\n    <Address>0xE8</Address>\n    <Length>16</Length>\n"
       "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
       "  </StringReg>\n";
  // These limits are fixed text, so the starting 640 and 480 of PutCameraRegisters must stay
  // within 8 to 4096 and be multiples of 8.
  for (const char* dim : {"Width", "Height"}) {
    x += std::string("  <Integer Name=\"") + dim + "\">\n    <pValue>" + dim +
         "Reg</pValue>\n    <Min>8</Min>\n    <Max>4096</Max>\n    <Inc>8</Inc>\n  </Integer>\n";
  }
  x += IntReg("WidthReg", camera_reg::kWidth, 4, "RW");
  x += IntReg("HeightReg", camera_reg::kHeight, 4, "RW");
  x += Enumeration("PixelFormat", {{"Mono8", kMono8}, {"Mono16", kMono16}, {"BayerRG8", kBayerRG8}});
  // PayloadSize takes the bits per pixel from bits 16 to 23 of this value. At 640 x 480 and 8 bits
  // that is 307200 bytes; chunk mode with both chunks enabled adds 40 + 16 + 16, giving 307272.
  x += IntReg("PixelFormatReg", camera_reg::kPixelFormat, 4, "RW");
  // Image bytes, plus in chunk mode the image's tag, the geometry chunk and 16 bytes per
  // enabled chunk.
  x += "  <IntSwissKnife Name=\"PayloadSize\">\n    <pVariable Name=\"W\">WidthReg</pVariable>\n"
       "    <pVariable Name=\"H\">HeightReg</pVariable>\n    <pVariable Name=\"PF\">PixelFormatReg</pVariable>\n"
       "    <pVariable Name=\"CM\">ChunkModeActiveReg</pVariable>\n"
       "    <pVariable Name=\"TE\">ChunkTimestampEnableReg</pVariable>\n"
       "    <pVariable Name=\"FE\">ChunkFrameIDEnableReg</pVariable>\n"
       "    <Formula>W * H * ((PF &gt;&gt; 16) &amp; 0xFF) / 8 + (CM ? 40 + (TE ? 16 : 0) + (FE ? 16 : 0) : 0)</Formula>\n"
       "  </IntSwissKnife>\n";
  x += FloatReg("Gain", camera_reg::kGain, "dB");
  // Must follow the same option as the TransportLayerControl category, which lists the feature
  // only when these nodes exist.
  if (o.packetSizeFeature) x += PacketSizeNodes();
  x += IntReg("GevSCPD", gvcp::reg::kStreamChannelPacketDelay, 4, "RW");
  x += IntReg("GevStreamChannelCount", kStreamChannelCountRegister, 4, "RO");
  x += IntReg("GevSCPHostPort", gvcp::reg::kStreamChannelPort, 4, "RW");
  x += IntReg("GevSCDA", gvcp::reg::kStreamChannelDestination, 4, "RW");
  // Length 8 spans both words; with the high word first, a big-endian read yields the 64-bit
  // frequency as one number.
  x += IntReg("GevTimestampTickFrequency", kTimestampFrequencyRegister, 8, "RO");
  x += AcquisitionNodes();
  x += ChunkNodes();
  // Implemented but never available: NA, not NI.
  x += "  <Integer Name=\"HiddenFeatureAvailable\">\n    <Value>0</Value>\n  </Integer>\n";
  x += "  <Integer Name=\"HiddenFeature\">\n    <pIsAvailable>HiddenFeatureAvailable</pIsAvailable>\n"
       "    <Value>7</Value>\n  </Integer>\n";
  // Two bytes, shorter than the 4-byte word that GVCP register commands transfer.
  x += IntReg("TwoByteRegister", camera_reg::kTwoByteRegister, 2, "RW");
  x += "  <Register Name=\"LongRegister\">\n    <Address>" + Hex(camera_reg::kLongRegister) + "</Address>\n    <Length>" +
       std::to_string(camera_reg::kLongRegisterBytes) +
       "</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n"
       "    <Cachable>NoCache</Cachable>\n  </Register>\n";
  // Registers whose pPort is Device are read and written through this node; chunk values name
  // their own ports instead.
  x += "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n";
  // The closing tag is kept apart so that its length counts towards padTo while the padding still
  // goes inside the root element.
  const std::string end = "</RegisterDescription>\n";
  // Comment lines, then spaces to the exact size.
  const std::string line = "  <!-- padding of the test camera's description, as some cameras carry -->\n";
  while (x.size() + end.size() + line.size() <= o.padTo) x += line;
  // Fills what is left after the last whole comment line: with 10 bytes to go, 10 spaces. The test
  // also guards the unsigned subtraction, which would wrap for a text already longer than padTo;
  // such a text is left at its own length, never cut.
  if (x.size() + end.size() < o.padTo) x.append(o.padTo - x.size() - end.size(), ' ');
  return x + end;
}

void PutCameraRegisters(const MemoryWriter& put) {
  // Most significant byte first, to match the BigEndian of the register nodes: 640 is 0x280 and
  // becomes the bytes 00 00 02 80.
  const auto word = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  put(camera_reg::kWidth, word(640));
  put(camera_reg::kHeight, word(480));
  put(camera_reg::kPixelFormat, word(kMono8));
  // Chunk mode starts off, so PayloadSize begins as the bare image.
  put(camera_reg::kChunkModeActive, word(0));
  put(kStreamChannelCountRegister, word(1));
  put(gvcp::reg::kStreamChannelPacketSize, word(1500));  // until connect negotiates another
  // GevSCPSPacketSize takes its minimum, maximum and increment from these three words. The 1500
  // above fits them: 576 + 231 * 4.
  put(camera_reg::kPacketSizeMin, word(576));
  put(camera_reg::kPacketSizeMax, word(9000));
  put(camera_reg::kPacketSizeInc, word(4));
  put(camera_reg::kAcquisitionMode, word(kAcquisitionContinuous));
  put(camera_reg::kAcquisitionFrameRateEnable, word(0));
  put(camera_reg::kLongRegister, std::string(camera_reg::kLongRegisterBytes, '\0'));
}

void PutCameraRegisters(TestCamera& camera) {
  PutCameraRegisters([&camera](uint32_t address, const std::string& bytes) { camera.PutMemory(address, bytes); });
}

// Cuts at 511 characters so that at least one NUL ends the text, and pads to the full 512 so that
// nothing of an earlier, longer URL remains. An empty URL gives 512 zero bytes.
std::string UrlRegister(const std::string& url) {
  std::string text = url.substr(0, 511);
  text.resize(512, '\0');
  return text;
}

// Address and length are hexadecimal without a prefix, as GigE Vision's local URLs want them:
// TC-1.xml at 0x10000 with 4096 bytes gives "Local:TC-1.xml;10000;1000".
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
  // Empty bytes write the URLs alone and leave the memory at `address` as it was.
  if (!bytes.empty()) put(address, bytes);
  // The two 512-byte registers adjoin: the first runs from 0x0200 up to 0x0400, where the second
  // starts, so a longer UrlRegister result would spill into it.
  put(0x0200, UrlRegister(firstUrl));
  put(0x0400, UrlRegister(secondUrl));
}

std::string ServeCameraDescription(TestCamera& camera, const CameraDescriptionOptions& options, bool zipped) {
  const MemoryWriter put = [&camera](uint32_t address, const std::string& bytes) { camera.PutMemory(address, bytes); };
  PutCameraRegisters(put);
  const std::string bytes = ServedBytes(CameraDescription(options), zipped, "TC-1.xml");
  // The length is that of the served bytes, so for a zip it is the archive's size and not the
  // XML's; padTo applies to the XML before zipping.
  const std::string url = LocalUrlText(zipped ? "TC-1.zip" : "TC-1.xml", TestCamera::kDescriptionAddress, bytes.size(),
                                       "Local:");
  // The empty second URL clears that register, leaving the first as the one place to find the
  // description.
  PublishDescription(put, TestCamera::kDescriptionAddress, bytes, url, "");
  return url;
}

}  // namespace lmvx::test
