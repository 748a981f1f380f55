#include "genapi/builder.h"

#include <algorithm>
#include <cstring>

#include "genapi/formula_nodes.h"
#include "genapi/node_map.h"
#include "genapi/number_text.h"

namespace GenApi::detail {

int CBuilder::LineOf(pugi::xml_node where) const {
  ptrdiff_t offset = where ? where.offset_debug() : -1;
  if (offset < 0 || static_cast<size_t>(offset) > text_.size()) return 0;
  return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + offset, '\n'));
}

void CBuilder::Fail(const CNodeImpl* node, pugi::xml_node where, const std::string& why) const {
  std::string message = "invalid GenICam description '" + std::string(source_) + "'";
  int line = LineOf(where);
  if (line > 0) message += ", line " + std::to_string(line);
  if (node) message += ", node '" + std::string(node->Name()) + "'";
  message += ": " + why;
  GENICAM_THROW(GenICam::RuntimeException, message);
}

std::string_view CBuilder::Text(pugi::xml_node element) { return TrimSpace(element.child_value()); }

int64_t CBuilder::Int(const CNodeImpl* node, pugi::xml_node element) const {
  int64_t value = 0;
  if (!ParseInt64(element.child_value(), value))  // trims the text itself
    Fail(node, element, "<" + std::string(element.name()) + "> is not an integer: '" + std::string(Text(element)) + "'");
  return value;
}

double CBuilder::Float(const CNodeImpl* node, pugi::xml_node element) const {
  double value = 0;
  if (!ParseDouble(element.child_value(), value))  // trims the text itself
    Fail(node, element, "<" + std::string(element.name()) + "> is not a number: '" + std::string(Text(element)) + "'");
  return value;
}

bool CBuilder::Bool(const CNodeImpl* node, pugi::xml_node element) const {
  std::string_view t = Text(element);
  if (t == "Yes" || t == "true" || t == "1") return true;
  if (t == "No" || t == "false" || t == "0") return false;
  Fail(node, element, "<" + std::string(element.name()) + "> must be Yes or No: '" + std::string(t) + "'");
}

CNodeImpl* CBuilder::TargetByName(const CNodeImpl* from, pugi::xml_node where, std::string_view name) const {
  CNodeImpl* target = map_.Find(name);
  if (!target) Fail(from, where, "<" + std::string(where.name()) + "> names unknown node '" + std::string(name) + "'");
  return target;
}

CNodeImpl* CBuilder::Target(const CNodeImpl* from, pugi::xml_node element) const {
  return TargetByName(from, element, Text(element));
}

CNodeImpl* CBuilder::Read(CNodeImpl* from, pugi::xml_node element) {
  CNodeImpl* target = Target(from, element);
  Link(from, target);
  return target;
}

void CBuilder::Link(CNodeImpl* from, CNodeImpl* to) {
  from->children_.push_back(to, map_.Arena());
  to->dependents_.push_back(from, map_.Arena());
}

CNodeImpl* CBuilder::Embedded(CNodeImpl* owner, pugi::xml_node element) {
  CNodeImpl* node = map_.AddHiddenNode<CIntSwissKnifeNode>(element);
  node->name_ = map_.Keep({owner->Name(), "/", element.name()});
  if (adoptEmbedded) adoptEmbedded(loader, node);
  Link(owner, node);
  return node;
}

void CBuilder::Writes(CNodeImpl* from, CNodeImpl* to) { from->writing_.push_back(to, map_.Arena()); }

void CBuilder::InvalidatedBy(CNodeImpl* from, CNodeImpl* to) {
  from->invalidators_.push_back(to, map_.Arena());
  to->dependents_.push_back(from, map_.Arena());
}

namespace {
template <typename E, size_t N>
E Keyword(const CBuilder& b, const CNodeImpl* node, pugi::xml_node element,
          const std::pair<std::string_view, E> (&table)[N]) {
  std::string_view t = CBuilder::Text(element);
  for (const auto& [word, value] : table)
    if (word == t) return value;
  b.Fail(node, element, "unknown <" + std::string(element.name()) + "> '" + std::string(t) + "'");
}
}  // namespace

EAccessMode CBuilder::AccessMode(const CNodeImpl* node, pugi::xml_node element) const {
  static constexpr std::pair<std::string_view, EAccessMode> kTable[] = {
      {"RW", RW}, {"RO", RO}, {"WO", WO}, {"NA", NA}, {"NI", NI}};
  return Keyword(*this, node, element, kTable);
}
ECachingMode CBuilder::CachingMode(const CNodeImpl* node, pugi::xml_node element) const {
  static constexpr std::pair<std::string_view, ECachingMode> kTable[] = {
      {"NoCache", NoCache}, {"WriteThrough", WriteThrough}, {"WriteAround", WriteAround}};
  return Keyword(*this, node, element, kTable);
}
EVisibility CBuilder::Visibility(const CNodeImpl* node, pugi::xml_node element) const {
  static constexpr std::pair<std::string_view, EVisibility> kTable[] = {
      {"Beginner", Beginner}, {"Expert", Expert}, {"Guru", Guru}, {"Invisible", Invisible}};
  return Keyword(*this, node, element, kTable);
}
ERepresentation CBuilder::Representation(const CNodeImpl* node, pugi::xml_node element) const {
  static constexpr std::pair<std::string_view, ERepresentation> kTable[] = {
      {"Linear", Linear},         {"Logarithmic", Logarithmic}, {"Boolean", Boolean},
      {"PureNumber", PureNumber}, {"HexNumber", HexNumber},     {"IPV4Address", IPV4Address},
      {"MACAddress", MACAddress}};
  return Keyword(*this, node, element, kTable);
}
ESign CBuilder::Sign(const CNodeImpl* node, pugi::xml_node element) const {
  static constexpr std::pair<std::string_view, ESign> kTable[] = {{"Signed", Signed}, {"Unsigned", Unsigned}};
  return Keyword(*this, node, element, kTable);
}
EEndianess CBuilder::Endianess(const CNodeImpl* node, pugi::xml_node element) const {
  static constexpr std::pair<std::string_view, EEndianess> kTable[] = {{"BigEndian", BigEndian},
                                                                       {"LittleEndian", LittleEndian}};
  return Keyword(*this, node, element, kTable);
}
EDisplayNotation CBuilder::DisplayNotation(const CNodeImpl* node, pugi::xml_node element) const {
  static constexpr std::pair<std::string_view, EDisplayNotation> kTable[] = {
      {"Automatic", fnAutomatic}, {"Fixed", fnFixed}, {"Scientific", fnScientific}};
  return Keyword(*this, node, element, kTable);
}

}  // namespace GenApi::detail
