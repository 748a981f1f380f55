// CNodeTree: a node tree whose node map is loaded from the class's description file and
// whose port is the object itself, so that features read and write the object's fields.
// CParams and CResults join the interfaces to it; CTableParams and CTableResults add the
// table-driven register map every concrete class uses.
#pragma once

#include <string>

#include "node/node_interface.h"
#include "genapi/genapi.h"
#include "node/node_tree.h"
#include "imageproc/register_store.h"

namespace lmvx {

class CNodeTree : public GenApi::CPortImpl, public virtual INodeTree {
 public:
  CNodeTree();
  ~CNodeTree() override;

  // Loads "$(LUMIVEX_GENICAM_ROOT_V3_0)/xml/ImageProcApi/<class name>.xml" and connects
  // the object's own port; raises a GenICam exception when the file is missing or invalid.
  void LoadXml(const std::string& className);

  INodeInterface GetNode(const std::string& name) const override;
  INodeInterface GetNode(const std::string& name) override;
  INodeInterface GetRootNode() override;
  bool IsImplemented(const std::string& name) override;
  bool IsAvailable(const std::string& name) override;
  bool GetIntegerNodeValue(const std::string& name, int64_t& value) override;
  bool SetIntegerNodeValue(const std::string& name, int64_t value) override;
  bool GetIntegerNodeMin(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeMax(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeRepresentation(const std::string& name, uint32_t& representation) override;
  bool GetFloatNodeValue(const std::string& name, double& value) override;
  bool SetFloatNodeValue(const std::string& name, double value) override;
  bool GetFloatNodeMin(const std::string& name, double& value) override;
  bool GetFloatNodeMax(const std::string& name, double& value) override;
  bool GetFloatNodeIncrement(const std::string& name, double& value) override;
  bool GetFloatNodeUnit(const std::string& name, std::string& unit) override;
  bool GetFloatNodeRepresentation(const std::string& name, uint32_t& representation) override;
  bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& values) override;
  bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) override;
  bool GetStringNodeValue(const std::string& name, std::string& value) override;
  bool SetStringNodeValue(const std::string& name, const std::string& value) override;
  bool GetStringNodeMaxLength(const std::string& name, int64_t& length) override;
  bool GetBooleanNodeValue(const std::string& name, bool& value) override;
  bool SetBooleanNodeValue(const std::string& name, bool value) override;
  bool CommandNodeExecute(const std::string& name) override;
  bool CommandNodeIsDone(const std::string& name, bool& done) override;

 private:
  // Runs a node-handle operation on the named node; false when the name is unknown.
  template <typename Op>
  bool OnNode(const std::string& name, Op&& op) const;
  // The access mode of a node, or nothing for an unknown name or a GenICam failure.
  bool AccessModeOf(const std::string& name, GenApi::EAccessMode& mode) const;

  GenApi::CNodeMapRef nodeMap_;
};

class CParams : public IParams, public CNodeTree {};
class CResults : public IResults, public CNodeTree {};

// A node tree whose fields and register map come from its class's row of the feature table.
template <typename Base>
class TTableNodeTree : public Base {
 public:
  explicit TTableNodeTree(const NodeTreeClass& cls) : store_(cls) { this->LoadXml(cls.name); }

  void Read(void* buffer, int64_t address, int64_t length) override {
    if (address < 0 || address > UINT32_MAX || length < 0) return;
    ReadRegister(static_cast<uint8_t*>(buffer), static_cast<uint32_t>(address), static_cast<uint64_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    if (address < 0 || address > UINT32_MAX || length < 0) return;
    WriteRegister(static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(address),
                  static_cast<uint64_t>(length));
  }

  CRegisterStore& Store() { return store_; }
  const CRegisterStore& Store() const { return store_; }

 protected:
  // A class with registers of its own (kIndexed rows) serves them here.
  virtual void ReadRegister(uint8_t* buffer, uint32_t reg, uint64_t length) { store_.Read(buffer, reg, length); }
  virtual void WriteRegister(const uint8_t* buffer, uint32_t reg, uint64_t length) {
    store_.Write(buffer, reg, length);
  }

 private:
  CRegisterStore store_;
};

using CTableParams = TTableNodeTree<CParams>;
using CTableResults = TTableNodeTree<CResults>;

}  // namespace lmvx
