/*
 * Stands in for the camera, the application settings and the installed files that a description
 * retrieval depends on. Writer fills the byte memory, Retrieval hands out objects whose callbacks
 * read that memory and record reads and log lines, and the tests then inspect the records. The
 * retrievals made by one rig share its node map and state, so a second load sees the result of the
 * first. The environment helpers save a variable's old value when built and put it back when
 * destroyed.
 */
#include "retrieval_rig.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace lmvx::test {

RetrievalRig::RetrievalRig() : memory(0x1000, 0) {}

// The callbacks capture this rig, so a retrieval must not outlive it. The settings are looked up
// at call time, so a test may change them after this call.
CDescriptionRetrieval RetrievalRig::Retrieval() {
  DescriptionContext context;
  context.readMemory = [this](uint32_t address, uint16_t length, void* buffer) {
    // The read is recorded before it is judged, so refused reads appear in the list too.
    reads.emplace_back(address, length);
    // The sum is widened first. In 32 bits, 0xFFFFFF00 + 0x200 would wrap to 0x100 and pass the
    // check.
    if (!answering || size_t{address} + length > memory.size()) return false;
    std::memcpy(buffer, memory.data() + address, length);
    return true;
  };
  context.customXmlEnabled = [this] { return customEnabled; };
  context.customXmlFile = [this] { return customPath; };
  context.log = [this](uint32_t kind, uint32_t severity, const std::string& message) {
    logs.push_back({kind, severity, message});
  };
  context.port = &port;
  return CDescriptionRetrieval(std::move(context), nodeMap, state);
}

MemoryWriter RetrievalRig::Writer() {
  return [this](uint32_t address, const std::string& bytes) {
    // Memory grows to fit the write, fills any gap with zeros and never shrinks.
    if (size_t{address} + bytes.size() > memory.size()) memory.resize(size_t{address} + bytes.size(), 0);
    std::memcpy(memory.data() + address, bytes.data(), bytes.size());
  };
}

uint64_t RetrievalRig::DescriptionBytesRead() const {
  uint64_t total = 0;
  for (const auto& [address, length] : reads) {
    // A read counts by its start address alone: one that begins below 0x1000 adds nothing, even if
    // it runs past it.
    if (address >= 0x1000) total += length;
  }
  return total;
}

bool RetrievalRig::Logged(const std::string& part) const {
  for (const LogLine& line : logs) {
    if (line.message.find(part) != std::string::npos) return true;
  }
  return false;
}

size_t RetrievalRig::CountLogs(uint32_t kind, uint32_t severity) const {
  size_t n = 0;
  for (const LogLine& line : logs) n += line.kind == kind && line.severity == severity;
  return n;
}

TemporaryGenICamRoot::TemporaryGenICamRoot(bool withMandatory) {
  std::filesystem::create_directories(GenApi());
  if (withMandatory) {
    Put("Generic/GigEVisionMandatory.xml",
        ReadFile(std::filesystem::path(LMVX_SOURCE_DIR) / "xml/GenApi/Generic/GigEVisionMandatory.xml"));
  }
  const char* previous = getenv(kGenICamRootVariable);
  hadPrevious_ = previous != nullptr;
  // The old value is copied because a later setenv may invalidate the pointer that getenv
  // returned.
  if (hadPrevious_) previous_ = previous;
  setenv(kGenICamRootVariable, Path().c_str(), 1);
}

// The body runs before the members are destroyed, so the variable stops naming the folder before
// folder_ goes.
TemporaryGenICamRoot::~TemporaryGenICamRoot() {
  if (hadPrevious_) setenv(kGenICamRootVariable, previous_.c_str(), 1);
  else unsetenv(kGenICamRootVariable);
}

std::filesystem::path TemporaryGenICamRoot::Put(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path path = GenApi() / relative;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* previous = getenv(name);
  hadPrevious_ = previous != nullptr;
  if (hadPrevious_) previous_ = previous;
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (hadPrevious_) setenv(name_.c_str(), previous_.c_str(), 1);
  else unsetenv(name_.c_str());
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace lmvx::test
