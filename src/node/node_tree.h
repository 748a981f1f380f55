// Feature access by name over a GenApi node map: the interface of a device's features and of
// every parameter and result object, in the order of the device's feature operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmvx {

class INodeInterface;

class INodeTree {
 public:
  virtual ~INodeTree() = default;
  // The reading lookup (not exported) and the exported one.
  virtual INodeInterface GetNode(const std::string& name) const = 0;
  virtual INodeInterface GetNode(const std::string& name) = 0;
  virtual INodeInterface GetRootNode() = 0;
  virtual bool IsImplemented(const std::string& name) = 0;
  virtual bool IsAvailable(const std::string& name) = 0;
  virtual bool GetIntegerNodeValue(const std::string& name, int64_t& value) = 0;
  virtual bool SetIntegerNodeValue(const std::string& name, int64_t value) = 0;
  virtual bool GetIntegerNodeMin(const std::string& name, int64_t& value) = 0;
  virtual bool GetIntegerNodeMax(const std::string& name, int64_t& value) = 0;
  virtual bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) = 0;
  virtual bool GetIntegerNodeRepresentation(const std::string& name, uint32_t& representation) = 0;
  virtual bool GetFloatNodeValue(const std::string& name, double& value) = 0;
  virtual bool SetFloatNodeValue(const std::string& name, double value) = 0;
  virtual bool GetFloatNodeMin(const std::string& name, double& value) = 0;
  virtual bool GetFloatNodeMax(const std::string& name, double& value) = 0;
  virtual bool GetFloatNodeIncrement(const std::string& name, double& value) = 0;
  virtual bool GetFloatNodeUnit(const std::string& name, std::string& unit) = 0;
  virtual bool GetFloatNodeRepresentation(const std::string& name, uint32_t& representation) = 0;
  virtual bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& values) = 0;
  virtual bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) = 0;
  virtual bool GetStringNodeValue(const std::string& name, std::string& value) = 0;
  virtual bool SetStringNodeValue(const std::string& name, const std::string& value) = 0;
  virtual bool GetStringNodeMaxLength(const std::string& name, int64_t& length) = 0;
  virtual bool GetBooleanNodeValue(const std::string& name, bool& value) = 0;
  virtual bool SetBooleanNodeValue(const std::string& name, bool value) = 0;
  virtual bool CommandNodeExecute(const std::string& name) = 0;
  virtual bool CommandNodeIsDone(const std::string& name, bool& done) = 0;
};

// Parameter and result objects: node trees with nothing of their own. The virtual base lets
// the exported layer and the algorithms convert between the three views.
class IParams : public virtual INodeTree {};
class IResults : public virtual INodeTree {};

}  // namespace lmvx
