#include "exports/return_storage.h"

namespace lmvx {

CThreadReturnStorage& ThreadReturnStorage() {
  thread_local CThreadReturnStorage storage;
  return storage;
}

void RebuildTextArray(int index) {
  const std::vector<std::string>& list = GetReturnTextList(index);
  GetReturnTextArray(index).Fill(list.size(), [&](size_t i) { return list[i].c_str(); });
}

}  // namespace lmvx
