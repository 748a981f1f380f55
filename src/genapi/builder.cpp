/*
 * Turns the text of description elements into numbers, flags and enum values while a node map
 * loads, and records links between nodes. A text that does not parse ends in Fail, which throws
 * with the source, line and node, so the caller never receives a half-read value. Embedded and
 * InvalidatedBy change the node graph instead; their link lists take memory from the map's arena.
 */
#include "genapi/builder.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "genapi/formula_nodes.h"
#include "genapi/node_map.h"
#include "genapi/number_text.h"

namespace GenApi::detail {

// Counts in the document's own source text, which the element's offset refers to. A null element
// gives 0, and Fail then leaves the line out of its message.
int CBuilder::LineOf(CXmlElement where) const {
  return where ? LineAt(map_.Document().Source(input_), map_.Document().Offset(where)) : 0;
}

int LineAt(std::string_view text, size_t offset) {
  // Clamping keeps the loop inside the text when the offset lies past its end.
  offset = std::min(offset, text.size());
  int line = 1;
  for (size_t i = 0; i < offset; ++i)  // LF, CR LF and a lone CR each end a line
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  return line;
}

void CBuilder::Fail(const CNodeImpl* node, CXmlElement where, const std::string& why) const {
  std::string message = "invalid GenICam description '" + std::string(source_) + "'";
  int line = LineOf(where);
  if (line > 0) message += ", line " + std::to_string(line);
  if (node) message += ", node '" + std::string(node->Name()) + "'";
  message += ": " + why;
  GENICAM_THROW(GenICam::RuntimeException, message);
}

void CBuilder::FailNotInteger(const CNodeImpl* node, CXmlElement element) const {
  Fail(node, element, "<" + std::string(element.Name()) + "> is not an integer: '" + std::string(Text(element)) + "'");
}

double CBuilder::Float(const CNodeImpl* node, CXmlElement element) const {
  double value = 0;
  if (!ParseDouble(element.Text(), value))  // trims the text itself
    Fail(node, element, "<" + std::string(element.Name()) + "> is not a number: '" + std::string(Text(element)) + "'");
  return value;
}

bool CBuilder::Bool(const CNodeImpl* node, CXmlElement element, bool absent) const {
  std::string_view t = Text(element);
  if (t.empty()) return absent;
  if (t == "Yes" || t == "true" || t == "1") return true;
  if (t == "No" || t == "false" || t == "0") return false;
  // Matching is case-sensitive, so "yes" ends here. Fail does not return, hence no value after it.
  Fail(node, element, "<" + std::string(element.Name()) + "> must be Yes or No: '" + std::string(t) + "'");
}

uint64_t CBuilder::Hex(const CNodeImpl* node, CXmlElement element) const {
  std::string_view t = Text(element);
  // std::from_chars takes no 0x prefix, so it is cut off: 0x1F becomes 1F and gives 31. A bare 0x
  // is kept whole; parsing then stops at the x and the check below rejects it.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  uint64_t value = 0;
  auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value, 16);
  // Leftover characters and values beyond 64 bits fail as well. The message reads the element
  // again because t may have lost its prefix.
  if (t.empty() || error != std::errc() || end != t.data() + t.size())
    Fail(node, element, "<" + std::string(element.Name()) + "> is not hexadecimal: '" + std::string(Text(element)) + "'");
  return value;
}

void CBuilder::FailUnknownNode(const CNodeImpl* from, CXmlElement where, std::string_view name) const {
  Fail(from, where, "<" + std::string(where.Name()) + "> names unknown node '" + std::string(name) + "'");
}

CNodeImpl* CBuilder::Embedded(CNodeImpl* owner, CXmlElement element) {
  CNodeImpl* node = map_.AddHiddenNode<CIntSwissKnifeNode>(element);
  // Named before its properties are read, so that a failure among them can name the node. An
  // IntSwissKnife inside Gain becomes Gain/IntSwissKnife.
  node->name_ = map_.Keep({owner->Name(), "/", element.Name()});
  // The loader builds the node before the owner is linked to it: when the owner's children are
  // checked for caching, this one is already settled or queued for the later walk.
  if (adoptEmbedded) adoptEmbedded(loader, node);
  Link(owner, node);
  return node;
}

// Unlike Link, this adds no child, so the caching of `to` does not count towards that of `from`.
// The loader ties registers at one address into a ring this way: for A, B and C, B is invalidated
// by A, C by B and A by C.
void CBuilder::InvalidatedBy(CNodeImpl* from, CNodeImpl* to) {
  from->RareForLoad().invalidators.push_back(to, map_.Arena());
  to->dependents_.push_back(from, map_.Arena());
}

namespace {
// Compares the trimmed text with each table word, case included. An unknown word throws through
// Fail, which is why no return follows the loop.
template <typename E, size_t N>
E Keyword(const CBuilder& b, const CNodeImpl* node, CXmlElement element,
          const std::pair<std::string_view, E> (&table)[N]) {
  std::string_view t = CBuilder::Text(element);
  for (const auto& [word, value] : table)
    if (word == t) return value;
  b.Fail(node, element, "unknown <" + std::string(element.Name()) + "> '" + std::string(t) + "'");
}
}  // namespace

// An empty element is an error in the keyword properties, unlike in Bool, as no table holds an
// empty word.
EAccessMode CBuilder::AccessMode(const CNodeImpl* node, CXmlElement element) const {
  static constexpr std::pair<std::string_view, EAccessMode> kTable[] = {
      {"RW", RW}, {"RO", RO}, {"WO", WO}, {"NA", NA}, {"NI", NI}};
  return Keyword(*this, node, element, kTable);
}
ECachingMode CBuilder::CachingMode(const CNodeImpl* node, CXmlElement element) const {
  static constexpr std::pair<std::string_view, ECachingMode> kTable[] = {
      {"NoCache", NoCache}, {"WriteThrough", WriteThrough}, {"WriteAround", WriteAround}};
  return Keyword(*this, node, element, kTable);
}
EVisibility CBuilder::Visibility(const CNodeImpl* node, CXmlElement element) const {
  static constexpr std::pair<std::string_view, EVisibility> kTable[] = {
      {"Beginner", Beginner}, {"Expert", Expert}, {"Guru", Guru}, {"Invisible", Invisible}};
  return Keyword(*this, node, element, kTable);
}
ERepresentation CBuilder::Representation(const CNodeImpl* node, CXmlElement element) const {
  static constexpr std::pair<std::string_view, ERepresentation> kTable[] = {
      {"Linear", Linear},         {"Logarithmic", Logarithmic}, {"Boolean", Boolean},
      {"PureNumber", PureNumber}, {"HexNumber", HexNumber},     {"IPV4Address", IPV4Address},
      {"MACAddress", MACAddress}};
  return Keyword(*this, node, element, kTable);
}
ESign CBuilder::Sign(const CNodeImpl* node, CXmlElement element) const {
  static constexpr std::pair<std::string_view, ESign> kTable[] = {{"Signed", Signed}, {"Unsigned", Unsigned}};
  return Keyword(*this, node, element, kTable);
}
EEndianess CBuilder::Endianess(const CNodeImpl* node, CXmlElement element) const {
  static constexpr std::pair<std::string_view, EEndianess> kTable[] = {{"BigEndian", BigEndian},
                                                                       {"LittleEndian", LittleEndian}};
  return Keyword(*this, node, element, kTable);
}
EDisplayNotation CBuilder::DisplayNotation(const CNodeImpl* node, CXmlElement element) const {
  static constexpr std::pair<std::string_view, EDisplayNotation> kTable[] = {
      {"Automatic", fnAutomatic}, {"Fixed", fnFixed}, {"Scientific", fnScientific}};
  return Keyword(*this, node, element, kTable);
}

}  // namespace GenApi::detail
