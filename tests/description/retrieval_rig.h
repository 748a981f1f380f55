// A description retrieval over a camera memory in the test (no network): the memory records
// every read, the log every record, and a temporary GenICam root holds installed files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device/description_retrieval.h"
#include "support/camera/camera_description.h"
#include "support/genapi_memory_port.h"
#include "support/temp_folder.h"

namespace lmvx::test {

struct LogLine {
  uint32_t kind;
  uint32_t severity;
  std::string message;
};

class RetrievalRig {
 public:
  RetrievalRig();
  CDescriptionRetrieval Retrieval();
  MemoryWriter Writer();
  // Bytes read outside the bootstrap registers, where descriptions live.
  uint64_t DescriptionBytesRead() const;
  bool Logged(const std::string& part) const;
  size_t CountLogs(uint32_t kind, uint32_t severity) const;

  std::vector<uint8_t> memory;
  std::vector<std::pair<uint32_t, uint32_t>> reads;  // address, length
  bool answering = true;
  bool customEnabled = false;
  std::string customPath;
  std::vector<LogLine> logs;
  CMemoryPort port;
  GenApi::CNodeMapRef nodeMap{"Device"};
  DescriptionState state;
};

// A temporary $(LUMIVEX_GENICAM_ROOT_V3_0) holding xml/GenApi/Generic/GigEVisionMandatory.xml;
// the variable points at it while the object lives.
class TemporaryGenICamRoot {
 public:
  explicit TemporaryGenICamRoot(bool withMandatory = true);
  ~TemporaryGenICamRoot();
  TemporaryGenICamRoot(const TemporaryGenICamRoot&) = delete;
  TemporaryGenICamRoot& operator=(const TemporaryGenICamRoot&) = delete;
  // Writes a file below xml/GenApi/ (folders made as needed); returns its path.
  std::filesystem::path Put(const std::string& relative, const std::string& bytes) const;
  const std::filesystem::path& Path() const { return folder_.Path(); }
  std::filesystem::path GenApi() const { return folder_.Path() / "xml" / "GenApi"; }

 private:
  test::CTempFolder folder_{"genicam-root"};
  std::string previous_;
  bool hadPrevious_ = false;
};

// Sets or unsets an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string previous_;
  bool hadPrevious_;
};

std::string ReadFile(const std::filesystem::path& path);

}  // namespace lmvx::test
