// Exported functions of the algorithm family and the node-tree views of parameter and
// result objects.
#include "exports/export_helpers.h"
#include "imageproc/algorithm.h"
#include "lumivex/lmvx.h"

using lmvx::Guarded;

namespace {
// Name and description have separate places, so a caller can hold both texts at once.
constexpr int kTextAlgorithmName = 11;
constexpr int kTextAlgorithmDescription = 12;
}  // namespace

LMVX_API const char* lmvx_IAlgorithm_GetName(LmvxAlgorithm algorithm) {
  return lmvx::ReturnTextOf(kTextAlgorithmName, [&] { return algorithm->GetName(); });
}

LMVX_API const char* lmvx_IAlgorithm_GetDescription(LmvxAlgorithm algorithm) {
  return lmvx::ReturnTextOf(kTextAlgorithmDescription, [&] { return algorithm->GetDescription(); });
}

// 0 is also the fallback when the call throws, so a caller cannot tell that case from a class of
// 0.
LMVX_API uint32_t lmvx_IAlgorithm_GetClass(LmvxAlgorithm algorithm) {
  return Guarded(0u, [&] { return algorithm->GetClass(); });
}

// The out-pointer goes to the algorithm as it is; nothing is written to it here, so after a false
// result its content is whatever CreateParams left.
LMVX_API lmvx_bool lmvx_IAlgorithm_CreateParams(LmvxAlgorithm algorithm, LmvxParams* params) {
  return Guarded(false, [&] { return algorithm->CreateParams(params); });
}

LMVX_API lmvx_bool lmvx_IAlgorithm_DestroyParams(LmvxAlgorithm algorithm, LmvxParams params) {
  return Guarded(false, [&] { return algorithm->DestroyParams(params); });
}

LMVX_API lmvx_bool lmvx_IAlgorithm_CreateResults(LmvxAlgorithm algorithm, LmvxResults* results) {
  return Guarded(false, [&] { return algorithm->CreateResults(results); });
}

LMVX_API lmvx_bool lmvx_IAlgorithm_DestroyResults(LmvxAlgorithm algorithm, LmvxResults results) {
  return Guarded(false, [&] { return algorithm->DestroyResults(results); });
}

LMVX_API lmvx_bool lmvx_IAlgorithm_IsUsingSSE(LmvxAlgorithm algorithm) {
  return Guarded(false, [&] { return algorithm->IsUsingSSE(); });
}

LMVX_API void lmvx_IAlgorithm_SetUsingSSE(LmvxAlgorithm algorithm, lmvx_bool useSSE) {
  // Guarded works with a result, so the lambda returns a 0 that nobody reads.
  Guarded(0, [&] {
    algorithm->SetUsingSSE(useSSE);
    return 0;
  });
}

// The cast to the base class can change the address, so the tree handle must come from here and
// not from reinterpreting the params handle. Null params give a null tree; tree itself must point
// to a writable handle.
LMVX_API void lmvx_IParams_GetINodeTreeHandle(LmvxParams params, LmvxNodeTree* tree) {
  *tree = params ? static_cast<lmvx::INodeTree*>(params) : nullptr;
}

// Converts as for params, with the same rules for null results and for the out-pointer.
LMVX_API void lmvx_IResults_GetINodeTreeHandle(LmvxResults results, LmvxNodeTree* tree) {
  *tree = results ? static_cast<lmvx::INodeTree*>(results) : nullptr;
}
