/*
 * Fills a node map from the first description source that works, each source being tried only when
 * the one before it failed. Whatever the source, the bytes end up as one text that LoadText gives
 * to the node map and then keeps in state_. state_.currentUrl remembers where the text came from,
 * so a repeated call with the same source only invalidates the nodes. LoadXmlFromUrl and
 * LoadManifestXml catch loader exceptions and failed allocations and empty the map, so the next
 * source starts from nothing. Sizes, addresses and names that come from the camera are checked
 * before they are used.
 */
#include "device/description_retrieval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/zip_reader.h"

namespace lmvx {
namespace {

// One past the last 32-bit address, held in 64 bits so that an end of exactly 4 GiB can be
// compared without wrapping.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr size_t kMaxHexDigits = 8;
constexpr std::string_view kMandatoryMessage = "Unable to locate GenICam xml file. Loading mandatory registers";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Schemes and extensions are matched in any case; names keep the case they were written in.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is folded to lower case, so the prefix must be passed in lower case.
    if (LowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// The extension after the last "." in lower case; empty when there is no ".".
std::string LowerExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // "Generic/Cam.ZIP" gives "zip". A dot in a folder name with none after it gives something like
  // "1/cam", which matches no known extension.
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = LowerAscii(c);
  return ext;
}

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  // The base decides which digits count: "a" is worth 10, valid in base 16 but -1 in base 10.
  return v < base ? v : -1;
}

// The leading digits of `text`; the value stops growing once it passes 32 bits.
uint64_t LeadingNumber(std::string_view text, int base, size_t& digits) {
  uint64_t value = 0;
  digits = 0;
  for (const char c : text) {
    const int d = DigitValue(c, base);
    if (d < 0) break;
    // The last step that still multiplies starts from at most 0xFFFFFFFF, so 64 bits cannot
    // overflow. Later digits are still counted, which lets ParseHexField refuse by digit count.
    if (value <= 0xFFFFFFFFull) value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    ++digits;
  }
  return value;
}

// One hexadecimal field of a local URL: more than eight digits cannot be a 32-bit address.
bool ParseHexField(std::string_view text, uint32_t& value) {
  size_t digits = 0;
  const uint64_t v = LeadingNumber(text, 16, digits);
  // Leading zeros count as digits, so "000000001" is refused. An empty field passes with the value
  // 0.
  if (digits > kMaxHexDigits) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// The whole regular file, refused beyond the cap.
bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info{};
  // The check is made on the open descriptor, not on the path, so it describes the very file that
  // is read below.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_size) <= kMaxDescriptionFileBytes;
  if (ok) {
    text.assign(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      // A signal can interrupt a read before it delivers anything; that is no failure, so the read
      // is repeated.
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file ended early, for instance because it shrank after fstat; the size
      // comparison below then turns this into a failure.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ok = done == text.size();
  }
  ::close(fd);
  return ok;
}

// The archive's single entry, complete and with a matching CRC-32.
bool UnzipSingleEntry(zip::ZipReader& reader, std::string& text) {
  zip::ZipEntry entry;
  // Index -1 asks about the archive as a whole, and the answer's index field holds the number of
  // entries. Anything but one entry is refused, as there would be no rule for choosing.
  if (reader.GetItem(-1, entry) != zip::kOk || entry.index != 1) return false;
  if (reader.GetItem(0, entry) != zip::kOk || entry.uncompressedSize > kMaxZipEntryBytes) return false;
  // The size was checked against the cap above, before this allocation. Unpacking into a separate
  // string leaves text untouched when it fails.
  std::string out(entry.uncompressedSize, '\0');
  if (reader.UnzipItemToMemory(0, out.data(), entry.uncompressedSize) != zip::kOk) return false;
  text = std::move(out);
  return true;
}

}  // namespace

bool CDescriptionRetrieval::LoadGenICamXml() {
  // During these calls state_.loaded still tells whether an earlier description is in the map;
  // LoadCustomXml and LoadDeviceXml need that to choose between reusing and reloading. It takes
  // the new result only at the end.
  state_.loaded = LoadCustomXml() || LoadDeviceXml() || LoadMandatoryXml();
  return state_.loaded;
}

bool CDescriptionRetrieval::LoadCustomXml() {
  if (!context_.customXmlEnabled || !context_.customXmlEnabled()) return false;
  const std::string path = context_.customXmlFile ? context_.customXmlFile() : std::string();
  // The length test also keeps size() - 4 from wrapping on short paths. The ending is compared in
  // exact case: "/abc.xml" passes, "/abc.XML" does not.
  if (path.size() <= 7 || path.compare(path.size() - 4, 4, ".xml") != 0) return false;
  if (state_.loaded) {
    // The same path again keeps the nodes and drops only their cached values; the file is not read
    // a second time.
    if (state_.currentUrl == path) {
      nodeMap_.InvalidateNodes();
      return true;
    }
    ResetNodeMap();
    state_.loaded = false;
  }
  // LoadFileUrl reads this flag to take the path as written, so it must be set before the call. A
  // failure takes it back before the next source is tried.
  state_.custom = true;
  if (!LoadXmlFromUrl("file:" + path)) {
    state_.custom = false;
    Log(1, 2, "Unable to load custom GenICam XML file. Loading default XML.");
    return false;
  }
  state_.currentUrl = path;
  return true;
}

bool CDescriptionRetrieval::LoadDeviceXml() {
  if (context_.usb3Vision) return LoadManifestXml();
  std::string first;
  // Read even when a description is loaded, since the reuse test below compares against it. A
  // description that came from the second URL does not match the first and is loaded anew.
  const bool firstRead = ReadUrlRegister(kFirstUrlRegister, first);
  if (state_.loaded) {
    if (firstRead && state_.currentUrl == first) {
      nodeMap_.InvalidateNodes();
      return true;
    }
    ResetNodeMap();
    state_.loaded = false;
  }
  if (firstRead && LoadXmlFromUrl(first)) {
    state_.currentUrl = first;
    return true;
  }
  std::string second;
  if (!ReadUrlRegister(kSecondUrlRegister, second) || !LoadXmlFromUrl(second)) return false;
  state_.currentUrl = second;
  return true;
}

// USB3 Vision devices list their description files in a manifest. The camera's entry count
// and file sizes are outside input: at most 64 entries are looked at, an oversized file is
// refused before anything is allocated, and an entry whose request, read, unpacking or
// loading fails is skipped for the next one.
bool CDescriptionRetrieval::LoadManifestXml() {
  if (state_.loaded && state_.currentUrl == kManifestUrl) {
    nodeMap_.InvalidateNodes();
    return true;
  }
  if (!context_.manifestRequest) return false;
  // An all-zero record asks for the manifest's head; the answer overwrites it, with the entry
  // count in the four bytes at offset 8.
  uint8_t record[kManifestRecordSize] = {};
  if (!context_.manifestRequest(record)) return false;
  uint32_t count;
  std::memcpy(&count, record + 8, sizeof count);
  count = std::min(count, kMaxManifestEntries);
  // Entries are numbered from 1, as number 0 is the request for the count.
  for (uint32_t entry = 1; entry <= count; ++entry) {
    std::memset(record, 0, sizeof record);
    // The entry number goes out as eight bytes at offset 8, so it is widened first. The record was
    // cleared because the previous answer was written into it.
    const uint64_t number = entry;
    std::memcpy(record + 8, &number, sizeof number);
    if (!context_.manifestRequest(record)) continue;
    uint32_t format;
    uint64_t address, size;
    std::memcpy(&format, record + 28, sizeof format);
    std::memcpy(&address, record + 32, sizeof address);
    std::memcpy(&size, record + 40, sizeof size);
    // Besides empty and oversized files this skips an address whose end would wrap past 64 bits,
    // which the piecewise read relies on.
    if (size == 0 || size > kMaxDeviceDescriptionBytes || address > UINT64_MAX - size) continue;
    std::string text;
    try {
      std::string bytes(size, '\0');
      if (!ReadMemoryU3v(address, size, bytes.data())) continue;
      // The upper six bits of the low half tell the packing: 0x0401 masks to 0x0400 and is
      // unpacked as a zip, 0x0001 masks to 0 and is taken as plain text.
      if ((format & 0xFC00u) == 0x400u) {
        if (!UnzipToString(bytes.data(), static_cast<uint32_t>(size), text)) continue;
      } else {
        text = std::move(bytes);
      }
      LoadText(std::move(text));
    } catch (const GenICam::GenericException&) {
      // Caught inside the loop so that one bad entry does not end the search; a half-loaded map is
      // emptied before the next entry.
      ResetNodeMap();
      continue;
    } catch (const std::bad_alloc&) {
      ResetNodeMap();
      continue;
    }
    state_.currentUrl = kManifestUrl;
    return true;
  }
  return false;
}

bool CDescriptionRetrieval::ReadMemoryU3v(uint64_t address, uint64_t length, void* buffer) {
  if (!context_.readMemoryU3v) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint64_t done = 0; done < length;) {
    // The reader takes a 16-bit length, so longer files are split: 100,000 bytes become 65,535 and
    // 34,465.
    const auto piece = static_cast<uint16_t>(std::min<uint64_t>(length - done, kManifestReadPiece));
    if (!context_.readMemoryU3v(address + done, piece, out + done)) return false;
    done += piece;
  }
  return true;
}

bool CDescriptionRetrieval::LoadMandatoryXml() {
  // Cleared first, so that a failure here leaves no source recorded as loaded.
  state_.currentUrl.clear();
  Log(1, 1, std::string(kMandatoryMessage) + "...");
  const bool ok = LoadXmlFromUrl(kMandatoryUrl);
  if (ok) state_.currentUrl = kMandatoryUrl;
  Log(1, 1, std::string(kMandatoryMessage) + (ok ? " SUCCEED!" : " FAILED!"));
  return ok;
}

bool CDescriptionRetrieval::LoadXmlFromUrl(const std::string& url) {
  // Only creates the folder or logs; its outcome does not change how the URL is loaded.
  CheckXmlCacheDirectory();
  try {
    if (StartsWithNoCase(url, "local:")) {
      LocalUrl local;
      std::string text;
      if (!ParseLocalUrl(url, local) || !ReadLocalFile(local.name, local.address, local.length, text)) return false;
      LoadText(std::move(text));
      return true;
    }
    if (StartsWithNoCase(url, "file:")) return LoadFileUrl(url.substr(5));
    return false;  // http:// and anything else
  } catch (const GenICam::GenericException&) {
    // The loader may have thrown after filling part of the map, so it is emptied here.
    ResetNodeMap();
  } catch (const std::bad_alloc&) {
    ResetNodeMap();
  }
  return false;
}

bool CDescriptionRetrieval::LoadFileUrl(const std::string& name) {
  const std::string ext = LowerExtension(name);
  if (ext != "xml" && ext != "zip") return false;
  // The custom path is the application's own; a camera's name must stay inside the installed tree.
  const std::string path = state_.custom ? name : ResolveCameraFile(name);
  if (path.empty()) return false;
  std::string text;
  if (ext == "xml") {
    if (!ReadWholeFile(path, text)) return false;
  } else {
    const std::unique_ptr<zip::ZipReader> reader = zip::ZipReader::OpenFromFile(path);
    if (!reader || !UnzipSingleEntry(*reader, text)) return false;
  }
  LoadText(std::move(text));
  if (ext == "xml") state_.filePath = path;
  return true;
}

void CDescriptionRetrieval::LoadText(std::string text) {
  // An earlier description may still be in the map and has to go before the new text is loaded.
  if (nodeMap_.IsLoaded()) ResetNodeMap();
  // The text moves through the loader's string type and on into the state: never copied.
  GenICam::gcstring holder(std::move(text));
  nodeMap_.LoadXMLFromString(holder);
  if (context_.port != nullptr) nodeMap_.Connect(context_.port);
  // Reached only when loading and connecting did not throw, so a failed description leaves the
  // stored text as it was.
  state_.text = std::move(static_cast<std::string&>(holder));
}

bool CDescriptionRetrieval::ReadUrlRegister(uint32_t address, std::string& url) {
  char buffer[kUrlRegisterBytes + 1] = {};
  if (!ReadMemory(address, kUrlRegisterBytes, buffer)) return false;
  url.assign(buffer);  // up to the first zero byte; the extra byte ends it at 512
  return true;
}

bool CDescriptionRetrieval::ReadMemory(uint32_t address, uint32_t length, void* buffer) {
  if (!context_.readMemory) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t done = 0; done < length;) {
    // 1,200 bytes become pieces of 536, 536 and 128. One refused piece fails the whole read.
    const auto piece = static_cast<uint16_t>(std::min(length - done, kDescriptionReadPiece));
    if (!context_.readMemory(address + done, piece, out + done)) return false;
    done += piece;
  }
  return true;
}

bool CDescriptionRetrieval::ReadLocalFile(const std::string& name, uint32_t address, uint32_t length,
                                          std::string& text) {
  const std::string ext = LowerExtension(name);
  if (ext != "xml" && ext != "zip") return false;
  // Refused before anything is allocated or read.
  if (length > kMaxDeviceDescriptionBytes || uint64_t{address} + length > kAddressSpace) return false;
  std::string bytes(length, '\0');
  if (!ReadMemory(address, length, bytes.data())) return false;
  if (ext == "xml") {
    text = std::move(bytes);
    return true;
  }
  return UnzipToString(bytes.data(), length, text);
}

void CDescriptionRetrieval::CheckXmlCacheDirectory() {
  const char* value = std::getenv(kGenICamCacheVariable);
  if (value == nullptr || *value == '\0') {
    Log(1, 0,
        "LUMIVEX_GENICAM_CACHE_V3_0 not set, you can set optionaly GENICAM_CACHE_V3_0 environment variable.");
    return;
  }
  struct stat info{};
  if (::stat(value, &info) == 0 && S_ISDIR(info.st_mode)) return;
  // mkdir makes the last folder only, so a missing parent ends in the log entry, as does a plain
  // file of that name.
  if (::mkdir(value, 0777) != 0) {
    Log(2, 2, std::string("LUMIVEX_GENICAM_CACHE_V3_0 directory: ") + value + " can not be created.");
  }
}

bool CDescriptionRetrieval::ParseLocalUrl(std::string_view url, LocalUrl& out) {
  if (!StartsWithNoCase(url, "local:")) return false;
  // "local:cam.zip;10000;2A4" gives the name "cam.zip", the address 0x10000 and the length 0x2A4,
  // or 676 bytes. The fields carry no "0x": parsing would stop at the "x" and leave 0.
  const std::string_view rest = url.substr(6);
  const size_t nameEnd = rest.find(';');
  if (nameEnd == std::string_view::npos) return false;
  const std::string_view fields = rest.substr(nameEnd + 1);
  const size_t addressEnd = fields.find(';');
  if (addressEnd == std::string_view::npos) return false;
  LocalUrl parsed;
  parsed.name = std::string(rest.substr(0, nameEnd));
  // Anything after the length's digits (a schema suffix, say) is not part of it.
  if (!ParseHexField(fields.substr(0, addressEnd), parsed.address) ||
      !ParseHexField(fields.substr(addressEnd + 1), parsed.length) || parsed.length == 0 ||
      uint64_t{parsed.address} + parsed.length > kAddressSpace) {
    return false;
  }
  // The caller's struct is written only after every check has passed.
  out = std::move(parsed);
  return true;
}

uint32_t CDescriptionRetrieval::ParseHex(std::string_view text) {
  const bool hex = text.size() >= 2 && text[0] == '0' && LowerAscii(text[1]) == 'x';
  size_t digits = 0;
  const uint64_t value = LeadingNumber(hex ? text.substr(2) : text, hex ? 16 : 10, digits);
  // LeadingNumber stops growing just beyond 32 bits, so an overflow is still visible here:
  // "4294967296" gives 0xFFFFFFFF.
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

bool CDescriptionRetrieval::UnzipToString(const void* bytes, uint32_t size, std::string& text) {
  const std::unique_ptr<zip::ZipReader> reader = zip::ZipReader::OpenFromMemory(bytes, size);
  return reader && UnzipSingleEntry(*reader, text);
}

uint16_t CDescriptionRetrieval::SchemaVersionOf(std::string_view text) {
  // The first digit inside the attribute's quotes: name, "=", quote.
  const auto digitAfter = [text](std::string_view key, int& digit) {
    const size_t at = text.find(key);
    // The 2 skips the equals sign and the quote. A text that ends before the digit counts as
    // having no version.
    if (at == std::string_view::npos || at + key.size() + 2 >= text.size()) return false;
    digit = DigitValue(text[at + key.size() + 2], 10);
    return digit >= 0;
  };
  int major = 0, minor = 0;
  // A text without both attributes, including an empty one, is treated as schema 1.0.
  if (!digitAfter("SchemaMajorVersion", major) || !digitAfter("SchemaMinorVersion", minor)) return 10;
  // Major 1 and minor 1 give 11, the value CDevice tests for when it chooses between register and
  // memory access.
  return static_cast<uint16_t>(major * 10 + minor);
}

bool CDescriptionRetrieval::IsSafeCameraFileName(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find("$(") != std::string_view::npos ||
      name.find('%') != std::string_view::npos) {
    return false;
  }
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  for (size_t begin = 0; begin <= name.size();) {
    const size_t end = std::min(name.find('/', begin), name.size());
    // Whole components are compared, so "a/../b" is refused while "a..b" passes.
    if (name.substr(begin, end - begin) == "..") return false;
    begin = end + 1;
  }
  return true;
}

std::string CDescriptionRetrieval::ResolveCameraFile(std::string_view name) {
  if (!IsSafeCameraFileName(name)) return {};
  const std::optional<std::string> root = LookUpPathVariable(kGenICamRootVariable);
  if (!root || root->empty()) return {};
  const std::string folder = *root + "/xml/GenApi/";
  const std::string path = folder + std::string(name);
  if (path.size() >= PATH_MAX) return {};
  char realFolder[PATH_MAX];
  char realFile[PATH_MAX];
  // realpath follows symbolic links on both sides: the installed folder may itself be reached
  // through a link, and a link inside it that leads elsewhere shows its true target.
  if (::realpath(folder.c_str(), realFolder) == nullptr || ::realpath(path.c_str(), realFile) == nullptr) return {};
  // The closing slash matters: without it a sibling folder such as "GenApi2" would match the
  // prefix "GenApi".
  const std::string inside = std::string(realFolder) + "/";
  struct stat info{};
  if (std::string_view(realFile).substr(0, inside.size()) != inside || ::stat(realFile, &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return {};
  }
  // The resolved path is returned, so the caller opens the path that was checked rather than the
  // name the camera gave.
  return realFile;
}

void CDescriptionRetrieval::ResetNodeMap() { nodeMap_.Destroy(); }

void CDescriptionRetrieval::Log(uint32_t kind, uint32_t severity, const std::string& message) const {
  if (context_.log) context_.log(kind, severity, message);
}

}  // namespace lmvx
