/*
 * Produces the XML description of the test camera's features and sets the registers that the XML
 * refers to. The text is assembled in order from fixed pieces and IntReg calls, with most
 * addresses taken from the feature constants and some written out in the XML. Features with
 * limits, enumerated values or commands are separate nodes that point to a plain register node by
 * name, so a renamed register must be renamed in its users too. A camera serving the text needs
 * PrimeFeatureRegisters for sensible sizes and limits.
 */
#include "support/connect_description.h"

#include <cstdio>

#include "support/camera/test_camera.h"

namespace lmvx::test {

namespace {
// Makes one unsigned big-endian register node. snprintf cuts the text at 511 characters, so a very
// long name would lose the closing tag.
std::string IntReg(const char* name, uint32_t address, const char* access, int length = 4) {
  char text[512];
  std::snprintf(text, sizeof text,
                "  <IntReg Name=\"%s\">\n    <Address>0x%X</Address>\n    <Length>%d</Length>\n"
                "    <AccessMode>%s</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
                "    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n  </IntReg>\n",
                name, address, length, access);
  return text;
}
}  // namespace

// The minor version goes into both the schema attribute and the namespace, which have to agree: 1
// gives SchemaMinorVersion "1" and Version_1_1.
std::string FeatureDescription(int schemaMinor) {
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  x += "<RegisterDescription ModelName=\"TC1\" VendorName=\"LumivexTest\" StandardNameSpace=\"GEV\" "
       "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"" + std::to_string(schemaMinor) +
       "\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
       "ProductGuid=\"9e0c4a61-2f7b-4d38-b5a1-6c3e0f8d2b47\" VersionGuid=\"47d2b8f0-e3c6-41a5-83d7-b2f4a0c16e9a\" "
       "xmlns=\"http://www.genicam.org/GenApi/Version_1_" + std::to_string(schemaMinor) + "\">\n";
  x += "  <Category Name=\"Root\" NameSpace=\"Standard\">\n";
  // Only these names hang below Root. The helper nodes, such as PixelFormatReg, are reached
  // through the features that refer to them.
  for (const char* f : {"DeviceUserID", "Width", "Height", "PixelFormat", "PayloadSize", "GevSCPSPacketSize", "GevSCPD",
                        "AcquisitionStart", "AcquisitionStop", "ChunkModeActive", "Gain", "HiddenFeature",
                        "TwoByteRegister", "LongRegister"})
    x += std::string("    <pFeature>") + f + "</pFeature>\n";
  x += "  </Category>\n";
  x += "  <StringReg Name=\"DeviceUserID\">\n    <Address>0xE8</Address>\n    <Length>16</Length>\n"
       "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n  </StringReg>\n";
  x += IntReg("Width", feature::kWidth, "RW");
  x += IntReg("Height", feature::kHeight, "RW");
  x += IntReg("PixelFormatReg", feature::kPixelFormat, "RW");
  // The values are decimal: 17301505 is 0x01080001, the Mono8 value that PrimeFeatureRegisters
  // writes, and 17825799 is 0x01100007.
  x += "  <Enumeration Name=\"PixelFormat\">\n"
       "    <EnumEntry Name=\"Mono8\"><Value>17301505</Value></EnumEntry>\n"
       "    <EnumEntry Name=\"Mono16\"><Value>17825799</Value></EnumEntry>\n"
       "    <pValue>PixelFormatReg</pValue>\n  </Enumeration>\n";
  x += IntReg("PayloadSize", feature::kPayloadSize, "RO");
  x += IntReg("PacketSizeMinReg", feature::kPacketSizeMin, "RO");
  x += IntReg("PacketSizeMaxReg", feature::kPacketSizeMax, "RO");
  x += IntReg("PacketSizeIncReg", feature::kPacketSizeInc, "RO");
  // In big-endian bit numbering bit 31 is the lowest, so bits 16 to 31 are the low half of the
  // word. This is the same part that TestPacketFor masks with 0xFFFF, and the upper bits stay out
  // of the feature's value.
  x += "  <MaskedIntReg Name=\"PacketSizeReg\">\n    <Address>0x0D04</Address>\n    <Length>4</Length>\n"
       "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
       "    <LSB>31</LSB>\n    <MSB>16</MSB>\n    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n"
       "  </MaskedIntReg>\n";
  // The limits come from registers of their own, so a test can change them while the description
  // stays the same.
  x += "  <Integer Name=\"GevSCPSPacketSize\">\n    <pValue>PacketSizeReg</pValue>\n    <pMin>PacketSizeMinReg</pMin>\n"
       "    <pMax>PacketSizeMaxReg</pMax>\n    <pInc>PacketSizeIncReg</pInc>\n  </Integer>\n";
  x += IntReg("GevSCPD", 0x0D08, "RW");
  x += IntReg("AcquisitionStartReg", feature::kAcquisitionStart, "RW");
  x += IntReg("AcquisitionStopReg", feature::kAcquisitionStop, "RW");
  // Executing the command writes 1 to the register; ActOnCommandRegisters reacts to any nonzero
  // value and puts 0 back.
  x += "  <Command Name=\"AcquisitionStart\">\n    <pValue>AcquisitionStartReg</pValue>\n"
       "    <CommandValue>1</CommandValue>\n  </Command>\n";
  x += "  <Command Name=\"AcquisitionStop\">\n    <pValue>AcquisitionStopReg</pValue>\n"
       "    <CommandValue>1</CommandValue>\n  </Command>\n";
  x += IntReg("ChunkModeActiveReg", feature::kChunkModeActive, "RW");
  x += "  <Boolean Name=\"ChunkModeActive\">\n    <pValue>ChunkModeActiveReg</pValue>\n"
       "    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n  </Boolean>\n";
  // The address repeats feature::kGain as text, so the two must be changed together. The same
  // holds for LongRegister with its address and length below.
  x += "  <FloatReg Name=\"Gain\">\n    <Address>0x8034</Address>\n    <Length>4</Length>\n"
       "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n"
       "    <Endianess>BigEndian</Endianess>\n    <Unit>dB</Unit>\n  </FloatReg>\n";
  // A constant 0 that exists only to make HiddenFeature unavailable, although that node has a
  // value of 7.
  x += "  <Integer Name=\"Never\">\n    <Value>0</Value>\n  </Integer>\n";
  x += "  <Integer Name=\"HiddenFeature\">\n    <pIsAvailable>Never</pIsAvailable>\n    <Value>7</Value>\n"
       "  </Integer>\n";
  // Two bytes instead of the default four, to cover access to a register shorter than a word.
  x += IntReg("TwoByteRegister", feature::kTwoByte, "RW", 2);
  x += "  <Register Name=\"LongRegister\">\n    <Address>0x8100</Address>\n    <Length>1000</Length>\n"
       "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Cachable>NoCache</Cachable>\n  </Register>\n";
  x += "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
  return x;
}

// Call it before the features are read, since the packet size limits come from these registers.
void PrimeFeatureRegisters(TestCamera& camera) {
  camera.SetRegister(feature::kWidth, 640);
  camera.SetRegister(feature::kHeight, 480);
  camera.SetRegister(feature::kPixelFormat, 0x01080001);
  // One byte per pixel, which fits Mono8 only: 640 * 480 = 307200. Another format or size needs a
  // new value here.
  camera.SetRegister(feature::kPayloadSize, 640 * 480);
  camera.SetRegister(feature::kPacketSizeMin, 576);
  camera.SetRegister(feature::kPacketSizeMax, 9000);
  camera.SetRegister(feature::kPacketSizeInc, 4);
}

}  // namespace lmvx::test
