// The node handle: a small value type wrapping one GenApi node of some node map, with typed
// access to it. It owns nothing; it is valid while the node map lives. Every operation
// catches GenICam exceptions and reports failure (false, or the neutral value given per
// operation); out-parameters are written only on success unless stated otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "genapi/interfaces.h"

namespace lmvx {

template <typename T>
class THandleBase {
 public:
  virtual ~THandleBase() = default;
  virtual void SetHandle(T handle) { handle_ = handle; }
  T GetHandle() const { return handle_; }

 protected:
  T handle_{};
};

// Node-type codes of GetNodeType.
enum ENodeType : uint32_t {
  kNodeTypeNone = 0,
  kNodeTypePlain = 1,
  kNodeTypeCategory = 2,
  kNodeTypeInteger = 3,
  kNodeTypeEnumeration = 4,
  kNodeTypeEnumEntry = 5,
  kNodeTypeRegister = 7,
  kNodeTypeFloat = 9,
  kNodeTypePort = 15,
  kNodeTypeBoolean = 20,
  kNodeTypeCommand = 21,
  kNodeTypeChunkPort = 24,
  kNodeTypeString = 30,
};

class INodeInterface : public THandleBase<void*> {
 public:
  INodeInterface() = default;
  explicit INodeInterface(GenApi::INode* node) { SetHandle(node); }

  GenApi::INode* GetNode() const { return static_cast<GenApi::INode*>(handle_); }
  bool IsValid() const { return handle_ != nullptr; }

  // Descriptive operations.
  std::string GetName(bool fullyQualified = false) const;
  std::string GetToolTip() const;
  std::string GetDescription() const;
  std::string GetDisplayName() const;
  std::string GetEventID() const;
  uint32_t GetAccessMode() const;   // 5 when not a node
  uint32_t GetCachingMode() const;  // 3
  uint32_t GetNameSpace() const;    // 2
  uint32_t GetVisibility() const;   // 99
  int64_t GetPollingTime() const;   // 0
  bool IsCachable() const;
  bool IsStreamable() const;
  void InvalidateNode() const;
  void ImposeAccessMode(uint32_t accessMode) const;
  void ImposeVisibility(uint32_t visibility) const;
  INodeInterface GetAlias() const;
  // Both texts are written whenever the handle holds a node.
  bool GetProperty(const std::string& name, std::string& value, std::string& attribute) const;
  // Emptied when the handle holds no node or the query fails.
  void GetPropertyNames(std::vector<std::string>& names) const;
  uint32_t GetNodeType() const;

  // Typed operations.
  bool GetIntegerNodeValue(int64_t& value) const;
  bool GetIntegerNodeMin(int64_t& value) const;
  bool GetIntegerNodeMax(int64_t& value) const;
  bool GetIntegerNodeIncrement(int64_t& value) const;
  bool GetIntegerNodeRepresentation(uint32_t& representation) const;
  bool SetIntegerNodeValue(int64_t value) const;
  bool GetFloatNodeValue(double& value) const;
  bool GetFloatNodeMin(double& value) const;
  bool GetFloatNodeMax(double& value) const;
  bool GetFloatNodeIncrement(double& value) const;
  bool GetFloatNodeRepresentation(uint32_t& representation) const;
  bool GetFloatNodeUnit(std::string& unit) const;
  bool SetFloatNodeValue(double value) const;
  bool GetBooleanNodeValue(bool& value) const;
  bool SetBooleanNodeValue(bool value) const;
  bool GetStringNodeValue(std::string& value) const;
  bool SetStringNodeValue(const std::string& value) const;
  bool GetStringNodeMaxLength(int64_t& length) const;
  bool GetEnumNodeValuesList(std::vector<std::string>& symbolics) const;
  bool GetEnumNodeEntriesList(std::vector<INodeInterface>& entries) const;
  bool CommandNodeExecute() const;
  bool CommandNodeIsDone(bool& done) const;
  bool GetRegisterNodeAddress(int64_t& address) const;
  bool GetRegisterNodeLength(int64_t& length) const;
  bool GetRegisterNodeValue(uint8_t* buffer, int64_t length) const;
  bool SetRegisterNodeValue(const uint8_t* buffer, int64_t length) const;
  bool IsSelector() const;

  // Lists (GenApi's order); the null handle leaves the list untouched.
  void GetSubFeatures(std::vector<INodeInterface>& features) const;
  void GetSelectedFeatures(std::vector<INodeInterface>& features) const;
  void GetSelectingFeatures(std::vector<INodeInterface>& features) const;

 private:
  template <typename I>
  I* As() const;
};

}  // namespace lmvx
