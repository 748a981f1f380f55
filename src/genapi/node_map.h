// Engine internals: the node map. It owns the parsed description (nodes keep their XML
// elements), every node, the name index and the invalidation machinery.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "genapi/arena.h"
#include "genapi/interfaces.h"
#include "genapi/name_index.h"
#include "genapi/node_base.h"
#include "genapi/pod_list.h"
#include "genapi/xml_document.h"

namespace GenApi {

class CPortNode;

// Node kinds that declare `static constexpr bool kNothingToRelease = true` hold nothing a
// destructor would release (no owning member anywhere in the class): the map returns
// their memory with the arena without running their destructors, which would only touch
// every such node once more when the map goes.
template <typename Node>
inline constexpr bool kNothingToRelease = requires { requires Node::kNothingToRelease; };

class CNodeMap final : public INodeMap {
 public:
  explicit CNodeMap(gcstring deviceName) : deviceName_(std::move(deviceName)) {}
  ~CNodeMap() override;

  // INodeMap
  void GetNodes(node_vector& Nodes) const override;
  INode* GetNode(const gcstring& Name) const override { return Find(Name); }
  void InvalidateNodes() const override;
  bool Connect(IPort* pPort, const gcstring& PortName) const override;
  bool Connect(IPort* pPort) const override;
  gcstring GetDeviceName() const override { return deviceName_; }
  void Poll(int64_t) override {}

  // ---- engine internals ----
  CNodeImpl* Find(std::string_view name) const { return byName_.Find(name); }
  const std::vector<CPortNode*>& Ports() const { return ports_; }

  // Invalidates everything that depends on `start` (and `start` itself unless excluded).
  void InvalidateFrom(CNodeImpl* start, bool includeStart);
  // `onInvalidated` runs whenever `node`'s value is marked invalid by a change of a node it
  // depends on, or by its own invalidation (not by InvalidateNodes, which forgets caches but
  // changes nothing). It runs on the changing thread with the map's lock held, so it must not
  // use the map. One watch per map; a null node ends it.
  void WatchInvalidation(CNodeImpl* node, std::function<void()> onInvalidated);

  detail::CXmlDocument& Document() { return document_; }
  // Builds a node in the arena; null (and nothing added) when the node has no name. Nodes
  // are found by name once IndexNodes has run.
  template <typename Node, typename... Args>
  Node* AddNode(Args&&... args) {
    void* memory = arena_.Allocate(sizeof(Node), alignof(Node));
    Node* node = new (memory) Node(*this, std::forward<Args>(args)...);
    if (node->Name().empty()) {
      node->~Node();
      return nullptr;
    }
    nodes_.push_back(node);
    if constexpr (!kNothingToRelease<Node>) held_.push_back(node);
    // Filled in place: read back from a temporary, the entry would wait for the stores
    // that built the node to reach the cache (a load that spans two stores is not forwarded).
    detail::CNameIndex::Entry& entry = unindexed_.emplace_back();
    byName_.Fill(entry, node);
    return node;
  }
  // Indexes every node added, in one go (the index is sized once, for exactly these). Returns
  // the first node whose name was taken already, else null.
  CNodeImpl* IndexNodes();
  // A node without a name of its own (an address formula inside a register): owned by the
  // map, not listed and not found by name.
  template <typename Node, typename... Args>
  Node* AddHiddenNode(Args&&... args) {
    void* memory = arena_.Allocate(sizeof(Node), alignof(Node));
    Node* node = new (memory) Node(*this, std::forward<Args>(args)...);
    hidden_.push_back(node);
    if constexpr (!kNothingToRelease<Node>) held_.push_back(node);
    return node;
  }
  detail::CArena* Arena() { return &arena_; }
  // `count` zeroed values of a trivial type, living as long as the map.
  template <typename T>
  T* NewArray(size_t count) {
    static_assert(std::is_trivial_v<T>);
    T* array = static_cast<T*>(arena_.Allocate(count * sizeof(T), alignof(T)));
    std::fill_n(array, count, T{});
    return array;
  }
  // The texts joined, in a copy that lives as long as the map (zero-terminated).
  std::string_view Keep(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    char* copy = static_cast<char*>(arena_.Allocate(size + 1, 1));
    char* end = copy;
    for (std::string_view part : parts) end += part.copy(end, part.size());
    *end = 0;
    return {copy, size};
  }
  void AddPort(CPortNode* port) { ports_.push_back(port); }
  void Reserve(size_t nodes) {
    nodes_.reserve(nodes);
    held_.reserve(nodes);
    unindexed_.reserve(nodes);
  }

  // Rare per-node data kept beside the nodes rather than in each of them: why a node cannot
  // be used (see CNodeImpl::faulted_), and pValueCopy targets (CNodeImpl::hasCopies_).
  std::unordered_map<const CNodeImpl*, std::string_view> faults;
  std::unordered_map<const CNodeImpl*, std::vector<CNodeImpl*>> valueCopies;

  int recursionDepth = 0;  // CRecursionGuard's counter, under the mutex
  // Writes to pValueCopy targets since the outermost guarded call began (a hostile
  // description could make them fan out without end).
  uint32_t copyWrites = 0;
  // Serialises every use of the map's mutable state (caches, access modes, port calls), so
  // that threads may share a map as they may share a GenApi node map.
  std::recursive_mutex& Mutex() const { return mutex_; }

 private:
  gcstring deviceName_;
  mutable std::recursive_mutex mutex_;
  // Nodes and their link lists are carved from one arena: a description loads with few
  // allocations and unloads at once. Declared first, so it outlives the nodes.
  detail::CArena arena_;
  detail::CXmlDocument document_;
  detail::CPodList<CNodeImpl*> nodes_;  // destroyed in place, memory returned with the arena
  detail::CPodList<CNodeImpl*> hidden_;
  detail::CPodList<CNodeImpl*> held_;  // the nodes whose destructors run with the map's
  detail::CPodList<detail::CNameIndex::Entry> unindexed_;  // added, not yet in byName_
  detail::CNameIndex byName_;
  std::vector<CPortNode*> ports_;
  uint32_t stamp_ = 0;
  CNodeImpl* watched_ = nullptr;
  std::function<void()> onWatchedInvalidated_;
  std::vector<CNodeImpl*> walk_;  // scratch of InvalidateFrom, kept to avoid allocations
};

inline CMapLock::CMapLock(const CNodeImpl& node) : mutex_(node.Map().Mutex()) { mutex_.lock(); }

}  // namespace GenApi
