/*
 * Owns one instance of every registered algorithm and hands out plain pointers to them by index or
 * name. The constructor fills an owning list and a name list from the same registry rows, and the
 * switch for SSE is passed on through the owning list. Pointers handed out stay valid only as long
 * as this object lives.
 */
#include "imageproc/image_proc_api.h"

#include "acquisition/image_bitmap.h"
#include "imageproc/algorithm_registry.h"

namespace lmvx {

CImageProcAPI::CImageProcAPI() {
  const auto rows = AlgorithmRegistry();
  algorithms_.reserve(rows.size());
  names_.reserve(rows.size());
  for (const AlgorithmRow& row : rows) {
    std::unique_ptr<IAlgorithm> algorithm = row.factory(row.usesApi ? this : nullptr);
    // The pointer is taken before the move below, which leaves the local one null.
    names_.push_back({row.key, algorithm.get()});
    algorithms_.push_back(std::move(algorithm));
  }
}

CImageProcAPI::~CImageProcAPI() {
  // Index order, as the algorithms were made.
  names_.clear();
  // An explicit loop, because the standard does not fix the order in which a vector destroys its
  // elements.
  for (auto& algorithm : algorithms_) algorithm.reset();
}

bool CImageProcAPI::CreateBitmap(IImageBitmap** bitmap) {
  *bitmap = new CImageBitmap();
  return true;
}

bool CImageProcAPI::DestroyBitmap(IImageBitmap* bitmap) {
  // The cast gives null for a null pointer or another implementation of the interface, so neither
  // is deleted.
  auto* own = dynamic_cast<CImageBitmap*>(bitmap);
  if (own == nullptr) return false;
  delete own;
  return true;
}

std::vector<IAlgorithm*> CImageProcAPI::GetAllAlgorithms() const {
  std::vector<IAlgorithm*> all;
  all.reserve(algorithms_.size());
  for (const auto& algorithm : algorithms_) all.push_back(algorithm.get());
  return all;
}

IAlgorithm* CImageProcAPI::GetAlgorithmByIndex(uint32_t index) const {
  // An index past the end gives null, which ExecuteAlgorithm turns into false.
  return index < algorithms_.size() ? algorithms_[index].get() : nullptr;
}

IAlgorithm* CImageProcAPI::GetAlgorithmByName(const std::string& name) const {
  // ASCII case folding: std::tolower follows LC_CTYPE, and a Turkish locale folds 'I' to
  // something other than 'i'.
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const NameEntry& entry : names_)
    if (entry.key == key) return entry.algorithm;
  return nullptr;
}

bool CImageProcAPI::ExecuteAlgorithm(IAlgorithm* algorithm, IImageBitmap* source, IImageBitmap* destination,
                                     IParams* params, IResults* results) {
  return algorithm != nullptr && algorithm->Execute(source, destination, params, results);
}

void CImageProcAPI::SetUsingSSE(bool useSSE) {
  usingSSE_ = useSSE;
  for (auto& algorithm : algorithms_) algorithm->SetUsingSSE(useSSE);
}

}  // namespace lmvx
