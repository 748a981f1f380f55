#include "genapi/node_map_ref.h"

namespace GenApi {

CNodeMapFactory CNodeMapFactory::FromFile(const gcstring& FileName) {
  GENICAM_THROW(GenICam::RuntimeException, "cannot load '" + FileName + "': engine not built yet");
}
CNodeMapFactory CNodeMapFactory::FromString(const gcstring& XmlText) { return CNodeMapFactory(XmlText, "<text>"); }
std::unique_ptr<INodeMap> CNodeMapFactory::CreateNodeMap(const gcstring&) const {
  GENICAM_THROW(GenICam::RuntimeException, "engine not built yet");
}
gcstring CNodeMapFactory::ExpandFileName(const gcstring& FileName) { return FileName; }

CNodeMapRef::CNodeMapRef(const gcstring& DeviceName) : deviceName_(DeviceName) {}
CNodeMapRef::~CNodeMapRef() = default;
void CNodeMapRef::Adopt(const CNodeMapFactory& factory) {
  if (map_) GENICAM_THROW(GenICam::LogicalErrorException, "Node map already created");
  map_ = factory.CreateNodeMap(deviceName_);
}
void CNodeMapRef::LoadXMLFromFile(const gcstring& FileName) { Adopt(CNodeMapFactory::FromFile(FileName)); }
void CNodeMapRef::LoadXMLFromString(const gcstring& XmlText) { Adopt(CNodeMapFactory::FromString(XmlText)); }
bool CNodeMapRef::Connect(IPort* pPort, const gcstring& PortName) const {
  if (!map_) GENICAM_THROW(GenICam::LogicalErrorException, "Node map not loaded");
  return map_->Connect(pPort, PortName);
}
bool CNodeMapRef::Connect(IPort* pPort) const {
  if (!map_) GENICAM_THROW(GenICam::LogicalErrorException, "Node map not loaded");
  return map_->Connect(pPort);
}
INode* CNodeMapRef::GetNode(const gcstring& Name) const { return map_ ? map_->GetNode(Name) : nullptr; }
void CNodeMapRef::GetNodes(node_vector& Nodes) const {
  Nodes.clear();
  if (map_) map_->GetNodes(Nodes);
}
void CNodeMapRef::InvalidateNodes() const {
  if (map_) map_->InvalidateNodes();
}
void CNodeMapRef::Destroy() { map_.reset(); }

}  // namespace GenApi
