/*
 * Lists, indexes, invalidates and destroys the nodes of one map, and binds client ports to its
 * port nodes. Invalidation clears two flags per node and recomputes nothing: InvalidateNodes
 * sweeps both node lists, while InvalidateFrom follows dependents_ links. Both run under the map's
 * recursive mutex, which lets Connect call InvalidateNodes while holding it.
 */
#include "genapi/node_map.h"

#include "genapi/port_node.h"

namespace GenApi {

CNodeMap::~CNodeMap() {
  for (CNodeImpl* n : held_) n->~CNodeImpl();
}

void CNodeMap::GetNodes(node_vector& Nodes) const {
  Nodes.clear();
  Nodes.reserve(nodes_.size());
  for (CNodeImpl* n : nodes_) Nodes.push_back(n);
}

CNodeImpl* CNodeMap::IndexNodes() {
  detail::CPodList<detail::CNameIndex::Entry> entries;
  entries.swap(unindexed_);
  return byName_.InsertAll({entries.data(), entries.size()});
}

void CNodeMap::InvalidateNodes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto* list : {&nodes_, &hidden_})
    for (CNodeImpl* n : *list) {
      n->valueValid_ = false;
      n->accessValid_ = false;
    }
}

void CNodeMap::InvalidateFrom(CNodeImpl* start, bool includeStart) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A node counts as visited when its stamp equals the map's, so raising the counter unmarks all
  // nodes without touching them.
  if (++stamp_ == 0) {  // wrapped: forget the old marks
    for (CNodeImpl* n : nodes_) n->stamp_ = 0;
    for (CNodeImpl* n : hidden_) n->stamp_ = 0;
    stamp_ = 1;
  }
  // Marked even when excluded, so that a dependency cycle leading back to start neither
  // invalidates it nor walks it again.
  start->stamp_ = stamp_;
  if (includeStart) {
    start->valueValid_ = false;
    start->accessValid_ = false;
  }
  walk_.clear();
  walk_.push_back(start);
  while (!walk_.empty()) {
    CNodeImpl* n = walk_.back();
    walk_.pop_back();
    for (CNodeImpl* d : n->dependents_) {
      if (d->stamp_ == stamp_) continue;
      d->stamp_ = stamp_;
      d->valueValid_ = false;
      d->accessValid_ = false;
      walk_.push_back(d);
    }
  }
  // An excluded start carries the stamp too, hence the extra test. The callback runs once, after
  // the flags are cleared.
  if (watched_ != nullptr && watched_->stamp_ == stamp_ && (watched_ != start || includeStart)) onWatchedInvalidated_();
}

void CNodeMap::WatchInvalidation(CNodeImpl* node, std::function<void()> onInvalidated) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // An empty function ends the watch as well, so a non-null watched_ implies a callback that can
  // be called.
  watched_ = onInvalidated ? node : nullptr;
  onWatchedInvalidated_ = watched_ != nullptr ? std::move(onInvalidated) : nullptr;
}

bool CNodeMap::Connect(IPort* pPort, const gcstring& PortName) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CNodeImpl* node = Find(PortName);
  CPortNode* port = node ? node->AsPortNode() : nullptr;
  if (!port) return false;
  port->Bind(pPort);
  InvalidateNodes();
  return true;
}

bool CNodeMap::Connect(IPort* pPort) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A port node named like the device wins; otherwise there must be exactly one port that is not a
  // chunk port.
  if (CNodeImpl* named = Find(deviceName_); named && named->AsPortNode()) return Connect(pPort, deviceName_);
  CPortNode* only = nullptr;
  for (CPortNode* p : ports_) {
    if (p->IsChunkPort()) continue;
    if (only) return false;  // ambiguous
    only = p;
  }
  if (!only) return false;
  only->Bind(pPort);
  InvalidateNodes();
  return true;
}

}  // namespace GenApi
