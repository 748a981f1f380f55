// Finding, fetching and loading a connected camera's GenICam description: a custom file named
// in the API settings, the URLs the camera publishes at 0x0200 and 0x0400 (in its memory, or
// an installed file), and finally the installed file of the mandatory GigE Vision registers.
// It works on a small context the device provides, so it can run over any memory reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "genapi/genapi.h"
#include "platform/genicam_root.h"

namespace lmvx {

// Largest description read from device memory, and largest zip entry unpacked; bigger ones are
// refused before anything is allocated or read, and the next source is tried.
inline constexpr uint32_t kMaxDeviceDescriptionBytes = 16u << 20;
inline constexpr uint32_t kMaxZipEntryBytes = 64u << 20;
// Installed files are read whole; the same bound keeps a stray huge file out of memory.
inline constexpr uint64_t kMaxDescriptionFileBytes = kMaxZipEntryBytes;
// One READMEM piece.
inline constexpr uint32_t kDescriptionReadPiece = 536;

// USB3 Vision manifest: the record, the most entries looked at, and the URL a description
// loaded from it is known by.
inline constexpr size_t kManifestRecordSize = 72;
inline constexpr uint32_t kMaxManifestEntries = 64;
inline constexpr uint32_t kManifestReadPiece = 0xFFFF;
inline constexpr const char* kManifestUrl = "genicamCamera";

inline constexpr uint32_t kFirstUrlRegister = 0x0200;
inline constexpr uint32_t kSecondUrlRegister = 0x0400;
inline constexpr uint32_t kUrlRegisterBytes = 512;
inline constexpr const char* kMandatoryUrl = "file:Generic/GigEVisionMandatory.xml";
inline constexpr const char* kGenICamCacheVariable = "LUMIVEX_GENICAM_CACHE_V3_0";

// What the retrieval needs from its device. Unset functions behave as "nothing there":
// no memory (reads fail), custom description off, no log.
struct DescriptionContext {
  // READMEM of at most 536 bytes; true when the whole piece arrived.
  std::function<bool(uint32_t address, uint16_t length, void* buffer)> readMemory;
  // The API parameters' custom-description switch and path.
  std::function<bool()> customXmlEnabled;
  std::function<std::string()> customXmlFile;
  // Log record: kind, severity, message (the code is always 0).
  std::function<void(uint32_t kind, uint32_t severity, const std::string& message)> log;
  // USB3 Vision: the manifest request (the 72-byte record, in place) and device-memory reads
  // of at most 65,535 bytes.
  std::function<bool(uint8_t* record)> manifestRequest;
  std::function<bool(uint64_t address, uint16_t length, void* buffer)> readMemoryU3v;
  // The device's port, connected to every loaded node map.
  GenApi::IPort* port = nullptr;
  bool usb3Vision = false;
};

// The device's description fields.
struct DescriptionState {
  std::string currentUrl;
  std::string filePath;
  std::string text;
  bool loaded = false;
  bool custom = false;
};

// A "local:" URL's parts.
struct LocalUrl {
  std::string name;
  uint32_t address = 0;
  uint32_t length = 0;
};

class CDescriptionRetrieval {
 public:
  CDescriptionRetrieval(DescriptionContext context, GenApi::CNodeMapRef& nodeMap, DescriptionState& state)
      : context_(std::move(context)), nodeMap_(nodeMap), state_(state) {}

  // The whole retrieval: custom file, then the camera's URLs, then the mandatory registers;
  // sets the loaded flag to the result.
  bool LoadGenICamXml();
  bool LoadCustomXml();
  bool LoadDeviceXml();
  bool LoadMandatoryXml();
  // Loads one URL into the node map and connects the map to the port. GenICam exceptions
  // stay inside: the map is emptied and the result is false.
  bool LoadXmlFromUrl(const std::string& url);
  // Reads a file of device memory in 536-byte pieces; a zip archive is unpacked. Refused
  // (nothing read) beyond the cap or past 4 GiB.
  bool ReadLocalFile(const std::string& name, uint32_t address, uint32_t length, std::string& text);
  void CheckXmlCacheDirectory();
  // Schema of the current description text: 10 for 1.0, 11 for 1.1.
  uint16_t GetXmlSchemaVersion() const { return SchemaVersionOf(state_.text); }

  // Pure helpers, usable without a device.
  static bool ParseLocalUrl(std::string_view url, LocalUrl& out);
  // "0x..." hexadecimal, otherwise decimal; no number gives 0.
  static uint32_t ParseHex(std::string_view text);
  // The single entry of a zip archive, complete and with its CRC-32 matching; otherwise the
  // text is left as it was and the result is false.
  static bool UnzipToString(const void* bytes, uint32_t size, std::string& text);
  static uint16_t SchemaVersionOf(std::string_view text);
  // A camera-published "file:" name: relative, no ".." component, no "\", "$(", "%" or
  // control characters.
  static bool IsSafeCameraFileName(std::string_view name);
  // The installed path of a camera-published name: the real path must be a regular file
  // inside $(LUMIVEX_GENICAM_ROOT_V3_0)/xml/GenApi/; empty when it is not.
  static std::string ResolveCameraFile(std::string_view name);

 private:
  // Raise GenICam exceptions; LoadXmlFromUrl catches them.
  void LoadText(std::string text);
  bool LoadFileUrl(const std::string& name);
  bool LoadManifestXml();
  bool ReadUrlRegister(uint32_t address, std::string& url);
  bool ReadMemory(uint32_t address, uint32_t length, void* buffer);
  bool ReadMemoryU3v(uint64_t address, uint64_t length, void* buffer);
  void ResetNodeMap();
  void Log(uint32_t kind, uint32_t severity, const std::string& message) const;

  DescriptionContext context_;
  GenApi::CNodeMapRef& nodeMap_;
  DescriptionState& state_;
};

}  // namespace lmvx
