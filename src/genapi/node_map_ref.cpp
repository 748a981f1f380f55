/*
 * Turns a GenICam description, from a file or a text, into a node map and holds it for its owner.
 * For a file, the name is expanded, the content read whole, and both go into a factory that parses
 * anew on each CreateNodeMap call. The load methods of CNodeMapRef need an empty map_; without a
 * map, lookups yield nothing and connecting throws.
 */
#include "genapi/node_map_ref.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "genapi/description_loader.h"
#include "platform/genicam_root.h"

namespace GenApi {

namespace {
constexpr const char* kTextSourceName = "<text>";  // how error messages name a loaded text
}  // namespace

// Copies literal stretches and replaces references in one pass from left to right. For "a/$(X)/b"
// with X set to "c", start is 2 and end is 5, and the result grows from "a/" to "a/c" to "a/c/b".
// Inserted values are not scanned again, so a "$(" inside a value stays as it is.
gcstring CNodeMapFactory::ExpandFileName(const gcstring& FileName) {
  gcstring result;
  size_t pos = 0;
  while (pos < FileName.size()) {
    size_t start = FileName.find("$(", pos);
    if (start == gcstring::npos) {
      result.append(FileName, pos, gcstring::npos);
      break;
    }
    result.append(FileName, pos, start - pos);
    size_t end = FileName.find(')', start + 2);
    if (end == gcstring::npos)
      GENICAM_THROW(GenICam::InvalidArgumentException, "file name '" + FileName + "': unclosed $( reference");
    std::string variable = FileName.substr(start + 2, end - start - 2);
    const std::optional<std::string> value = lmvx::LookUpPathVariable(variable);
    if (!value)
      GENICAM_THROW(GenICam::RuntimeException,
                    "file name '" + FileName + "': environment variable '" + variable + "' is not set");
    result += *value;
    pos = end + 1;
  }
  return result;
}

CNodeMapFactory CNodeMapFactory::FromFile(const gcstring& FileName) {
  gcstring path = ExpandFileName(FileName);
  std::ifstream file(path, std::ios::binary);
  if (!file) GENICAM_THROW(GenICam::RuntimeException, "cannot open GenICam description file '" + path + "'");
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) GENICAM_THROW(GenICam::RuntimeException, "cannot read GenICam description file '" + path + "'");
  // The expanded path, not the name as given, becomes the source name for later error messages.
  return CNodeMapFactory(content.str(), path);
}

CNodeMapFactory CNodeMapFactory::FromString(const gcstring& XmlText) {
  return CNodeMapFactory(XmlText, kTextSourceName);
}

std::unique_ptr<INodeMap> CNodeMapFactory::CreateNodeMap(const gcstring& DeviceName) const {
  return detail::LoadDescription(text_, sourceName_, DeviceName);
}

CNodeMapRef::CNodeMapRef(const gcstring& DeviceName) : deviceName_(DeviceName) {}
CNodeMapRef::~CNodeMapRef() = default;

void CNodeMapRef::Adopt(const CNodeMapFactory& factory) {
  if (map_) GENICAM_THROW(GenICam::LogicalErrorException, "Node map already created");
  // If the loader throws, map_ stays null and another load may be tried.
  map_ = factory.CreateNodeMap(deviceName_);
}

void CNodeMapRef::LoadXMLFromFile(const gcstring& FileName) {
  // Checked before the file is opened, so a second load fails without reading anything.
  if (map_) GENICAM_THROW(GenICam::LogicalErrorException, "Node map already created");
  Adopt(CNodeMapFactory::FromFile(FileName));
}

void CNodeMapRef::LoadXMLFromString(const gcstring& XmlText) {
  if (map_) GENICAM_THROW(GenICam::LogicalErrorException, "Node map already created");
  // Straight from the caller's text: a factory would first copy it whole.
  map_ = detail::LoadDescription(XmlText, kTextSourceName, deviceName_);
}

bool CNodeMapRef::Connect(IPort* pPort, const gcstring& PortName) const {
  if (!map_) GENICAM_THROW(GenICam::LogicalErrorException, "cannot connect a port: no node map loaded");
  return map_->Connect(pPort, PortName);
}

bool CNodeMapRef::Connect(IPort* pPort) const {
  if (!map_) GENICAM_THROW(GenICam::LogicalErrorException, "cannot connect a port: no node map loaded");
  return map_->Connect(pPort);
}

INode* CNodeMapRef::GetNode(const gcstring& Name) const { return map_ ? map_->GetNode(Name) : nullptr; }

void CNodeMapRef::GetNodes(node_vector& Nodes) const {
  // Cleared here too, so that without a map the caller gets an empty list and not its old
  // contents.
  Nodes.clear();
  if (map_) map_->GetNodes(Nodes);
}

void CNodeMapRef::InvalidateNodes() const {
  if (map_) map_->InvalidateNodes();
}

void CNodeMapRef::Destroy() { map_.reset(); }

}  // namespace GenApi
