// Loading and owning a node map. CNodeMapFactory reads a GenICam description (a file whose
// name may hold "$(VAR)" references, or a text) and builds node maps from it; CNodeMapRef
// owns one node map and is what the library's objects hold.
#pragma once

#include <memory>

#include "genapi/interfaces.h"

namespace GenApi {

class CNodeMapFactory {
 public:
  // Reads the file; "$(VAR)" is replaced by the environment variable VAR, and an unset
  // variable or a missing file raises a GenICam exception naming the file.
  static CNodeMapFactory FromFile(const gcstring& FileName);
  static CNodeMapFactory FromString(const gcstring& XmlText);

  // Parses the description and builds a new node map owned by the caller; an invalid
  // description raises a GenICam exception naming the source, line and node.
  std::unique_ptr<INodeMap> CreateNodeMap(const gcstring& DeviceName = "Device") const;

  // The file name with every "$(VAR)" expanded; raises when a variable is unset or a
  // reference is not closed.
  static gcstring ExpandFileName(const gcstring& FileName);

 private:
  CNodeMapFactory(gcstring text, gcstring sourceName) : text_(std::move(text)), sourceName_(std::move(sourceName)) {}
  gcstring text_;
  gcstring sourceName_;  // file name, or "<text>", for error messages
};

class CNodeMapRef {
 public:
  explicit CNodeMapRef(const gcstring& DeviceName = "Device");
  ~CNodeMapRef();
  CNodeMapRef(const CNodeMapRef&) = delete;
  CNodeMapRef& operator=(const CNodeMapRef&) = delete;

  // A second load into the same reference raises a LogicalErrorException.
  void LoadXMLFromFile(const gcstring& FileName);
  void LoadXMLFromString(const gcstring& XmlText);

  // Bind a client port (see INodeMap::Connect); raise when nothing is loaded.
  bool Connect(IPort* pPort, const gcstring& PortName) const;
  bool Connect(IPort* pPort) const;

  // Null when there is no such node, also when nothing is loaded.
  INode* GetNode(const gcstring& Name) const;
  void GetNodes(node_vector& Nodes) const;
  // Drops every cached value of the map (no-op when nothing is loaded).
  void InvalidateNodes() const;

  gcstring GetDeviceName() const { return deviceName_; }
  // The loaded node map, or null.
  INodeMap* GetNodeMap() const { return map_.get(); }
  bool IsLoaded() const { return map_ != nullptr; }
  // Destroys the node map; nodes taken from it become invalid and a new load is allowed.
  void Destroy();

 private:
  void Adopt(const CNodeMapFactory& factory);
  gcstring deviceName_;
  std::unique_ptr<INodeMap> map_;
};

}  // namespace GenApi
