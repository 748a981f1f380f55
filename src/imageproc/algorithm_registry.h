// The registry of the image-processing API: one row per algorithm, in index order. The
// index of an algorithm is its row's position; the key is what lookup by name matches.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "imageproc/algorithm.h"

namespace lmvx {

class IImageProcAPI;

using AlgorithmFactory = std::unique_ptr<IAlgorithm> (*)(IImageProcAPI* api);

struct AlgorithmRow {
  const char* className;
  const char* name;         // GetName
  const char* description;  // GetDescription
  const char* key;          // lower-case lookup key
  uint32_t classCode;
  bool usesApi;              // constructed with the API pointer
  const char* paramsClass;   // class CreateParams makes, or null
  const char* resultsClass;  // class CreateResults makes, or null
  bool usesSSE;              // Execute consults IsUsingSSE
  AlgorithmFactory factory;
};

std::span<const AlgorithmRow> AlgorithmRegistry();

}  // namespace lmvx
