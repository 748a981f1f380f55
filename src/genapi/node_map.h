// Engine internals: the node map. It owns the parsed description (nodes keep their XML
// elements), every node, the name index and the invalidation machinery.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "genapi/interfaces.h"
#include "genapi/node_base.h"

namespace GenApi {

class CPortNode;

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
  CNodeImpl* Find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
  }
  const std::vector<CPortNode*>& Ports() const { return ports_; }

  // Invalidates everything that depends on `start` (and `start` itself unless excluded).
  void InvalidateFrom(CNodeImpl* start, bool includeStart);

  pugi::xml_document& Document() { return document_; }
  void AddNode(std::unique_ptr<CNodeImpl> node);  // the builder's; name must be new
  void AddPort(CPortNode* port) { ports_.push_back(port); }
  const std::vector<std::unique_ptr<CNodeImpl>>& Nodes() const { return nodes_; }

  int recursionDepth = 0;  // CRecursionGuard's counter

 private:
  gcstring deviceName_;
  pugi::xml_document document_;
  std::vector<std::unique_ptr<CNodeImpl>> nodes_;
  std::unordered_map<std::string_view, CNodeImpl*> byName_;
  std::vector<CPortNode*> ports_;
  uint32_t stamp_ = 0;
  std::vector<CNodeImpl*> walk_;  // scratch of InvalidateFrom, kept to avoid allocations
};

}  // namespace GenApi
