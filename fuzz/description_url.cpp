// Description URLs as a camera publishes them, and the camera memory behind them: the URL
// parser, the camera file-name check and path resolution, the schema reader, and a whole
// URL load over a memory holding the rest of the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device/description_retrieval.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool rooted = setenv(lmvx::kGenICamRootVariable, LMVX_SOURCE_DIR, 1) == 0 &&
                             setenv(lmvx::kGenICamCacheVariable, "/tmp", 1) == 0;
  (void)rooted;
  const auto* text = reinterpret_cast<const char*>(data);
  const size_t urlEnd = std::min(size, static_cast<size_t>(std::find(text, text + size, '\n') - text));
  const std::string url(text, urlEnd);
  const std::string memory = urlEnd < size ? std::string(text + urlEnd + 1, size - urlEnd - 1) : std::string();

  lmvx::LocalUrl local;
  lmvx::CDescriptionRetrieval::ParseLocalUrl(url, local);
  lmvx::CDescriptionRetrieval::ParseHex(url);
  lmvx::CDescriptionRetrieval::IsSafeCameraFileName(url);
  if (url.size() > 5) lmvx::CDescriptionRetrieval::ResolveCameraFile(url.substr(5));
  // An exact copy, so a read past the text shows.
  const std::unique_ptr<char[]> exact(new char[size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  lmvx::CDescriptionRetrieval::SchemaVersionOf(std::string_view(exact.get(), size));

  // The memory starts at 0x1000; everything else fails to read.
  GenApi::CNodeMapRef map("Device");
  lmvx::DescriptionState state;
  lmvx::DescriptionContext context;
  context.readMemory = [&memory](uint32_t address, uint16_t length, void* buffer) {
    if (address < 0x1000 || address - 0x1000 > memory.size() || length > memory.size() - (address - 0x1000)) return false;
    std::memcpy(buffer, memory.data() + (address - 0x1000), length);
    return true;
  };
  lmvx::CDescriptionRetrieval retrieval(context, map, state);
  retrieval.LoadXmlFromUrl(url);
  retrieval.GetXmlSchemaVersion();
  return 0;
}
