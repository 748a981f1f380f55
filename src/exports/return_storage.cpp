/*
 * Gives each thread its own result storage and fills the pointer arrays in it from vectors.
 */
#include "exports/return_storage.h"

#include "node/node_interface.h"

namespace lmvx {

CThreadReturnStorage& ThreadReturnStorage() {
  thread_local CThreadReturnStorage storage;
  return storage;
}

// The pointers lead into the list's own strings, so changing the list calls for a rebuild.
void RebuildTextArray(int index) {
  const std::vector<std::string>& list = GetReturnTextList(index);
  GetReturnTextArray(index).Fill(list.size(), [&](size_t i) { return list[i].c_str(); });
}

void CopyNodeVectorToReturnArray(TReturnArray<GenApi::INode*>& array, const std::vector<INodeInterface>& nodes) {
  array.Fill(nodes.size(), [&](size_t i) { return nodes[i].GetNode(); });
}

}  // namespace lmvx
