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

// Stand-in for a registered algorithm whose kernel is not part of this build: it has its
// row's name, class and parameter and result objects, and its Execute reports failure
// (never success for work that was not done).
class CPendingAlgorithm final : public CAlgorithm {
 public:
  CPendingAlgorithm(const AlgorithmRow& row, IImageProcAPI* api);
  bool CreateParams(IParams** params) override;
  bool DestroyParams(IParams* params) override { return DeleteNodeTree(params); }
  bool CreateResults(IResults** results) override;
  bool DestroyResults(IResults* results) override { return DeleteNodeTree(results); }

 protected:
  bool Process(const IImageBitmap*, IImageBitmap*, IParams*, IResults*) override { return false; }

 private:
  const char* paramsClass_;
  const char* resultsClass_;
};

}  // namespace lmvx
