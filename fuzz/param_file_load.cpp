// Parameter-file loading: any bytes as the file of every class that has a parameter file,
// the lookup tables included.
// A load must either apply values or fail, never crash, hang or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "imageproc/feature_table.h"
#include "imageproc/lookup_tables.h"
#include "imageproc/parameter_files.h"
#include "imageproc/register_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("lmvx-fuzz-params-" + std::to_string(::getpid()) + ".xml")).string();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  // The file goes with the input, whatever the outcome: nothing is left in the temporary folder.
  struct Remove {
    const std::string& path;
    ~Remove() { std::remove(path.c_str()); }
  } remove{path};
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (const lmvx::NodeTreeClass& cls : lmvx::NodeTreeClasses()) {
    if (cls.load == nullptr) continue;
    lmvx::CRegisterStore store(cls);
    if (store.LoadFile(path) != store.Loaded()) __builtin_trap();
  }
  // Lookup tables live outside the register store; a short table makes every index count.
  for (uint32_t count : {lmvx::CLookupTables::kFullCount, 256U}) {
    lmvx::CLookupTables tables;
    tables.Resize(count);
    const bool loaded = lmvx::LoadLookupTableFile(tables, path);
    if (loaded != tables.Loaded() || tables.SavedCount() > tables.Count()) __builtin_trap();
  }
  return 0;
}
