// Engine internals: what nodes use while a description loads (link resolution, number
// parsing, error reports naming source, line and node).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "genapi/node_base.h"
#include "genapi/name_index.h"
#include "genapi/node_map.h"
#include "genapi/number_text.h"

namespace GenApi::detail {

class CFormula;

// The line (from 1) of a byte offset in a text.
int LineAt(std::string_view text, size_t offset);

class CBuilder {
 public:
  // `input` is the text handed to the reader (line numbers are counted in its UTF-8 form).
  CBuilder(CNodeMap& map, std::string_view input, std::string_view sourceName)
      : map_(map), input_(input), source_(sourceName) {}

  [[noreturn]] void Fail(const CNodeImpl* node, CXmlElement where, const std::string& why) const;
  int LineOf(CXmlElement where) const;  // 0 for a null element

  // The trimmed text of an element.
  static std::string_view Text(CXmlElement element) { return TrimSpace(element.Text()); }
  // Inline, with the failure out of line: every numeric and link property passes here.
  int64_t Int(const CNodeImpl* node, CXmlElement element) const {
    int64_t value = 0;
    if (!ParseInt64(element.Text(), value)) [[unlikely]]  // trims the text itself
      FailNotInteger(node, element);
    return value;
  }
  double Float(const CNodeImpl* node, CXmlElement element) const;
  // Yes/No, true/false, 1/0; an empty element counts as absent and leaves `absent`.
  bool Bool(const CNodeImpl* node, CXmlElement element, bool absent) const;
  // Hexadecimal digits, with or without a 0x prefix (how cameras write a ChunkID).
  uint64_t Hex(const CNodeImpl* node, CXmlElement element) const;

  // The node named by the element's text; a missing node is a load error.
  CNodeImpl* Target(const CNodeImpl* from, CXmlElement element) const {
    return TargetByName(from, element, Text(element));
  }
  CNodeImpl* TargetByName(const CNodeImpl* from, CXmlElement where, std::string_view name) const {
    CNodeImpl* target = map_.Find(name);
    if (!target) [[unlikely]]
      FailUnknownNode(from, where, name);
    return target;
  }
  // Same, and `from` reads it: `from` is invalidated whenever the target changes.
  CNodeImpl* Read(CNodeImpl* from, CXmlElement element) {
    CNodeImpl* target = Target(from, element);
    Link(from, target);
    return target;
  }
  void Link(CNodeImpl* from, CNodeImpl* to) {
    from->children_.push_back(to, map_.Arena());
    to->dependents_.push_back(from, map_.Arena());
  }
  void MarkFeature(CNodeImpl* node) { node->isFeature_ = true; }
  // An IntSwissKnife written inside another node (a register's address part): built,
  // given its properties and read by `owner`.
  CNodeImpl* Embedded(CNodeImpl* owner, CXmlElement element);
  // Set by the loader: reads an embedded node's properties and schedules its Finish.
  void (*adoptEmbedded)(void* loader, CNodeImpl* node) = nullptr;
  void* loader = nullptr;
  // `from` is invalidated whenever `to` changes (pInvalidator).
  void InvalidatedBy(CNodeImpl* from, CNodeImpl* to);

  // Handles `constant` (a constant) and `link` (its node form, "p" + the name); true when
  // consumed.
  bool IntSource(CNodeImpl* node, EProp id, CXmlElement element, EProp constant, EProp link, CIntSource& source) {
    return Sourced(node, id, element, constant, link, source, &CBuilder::Int);
  }
  bool FloatSource(CNodeImpl* node, EProp id, CXmlElement element, EProp constant, EProp link,
                   CFloatSource& source) {
    return Sourced(node, id, element, constant, link, source, &CBuilder::Float);
  }

  // Keyword properties.
  EAccessMode AccessMode(const CNodeImpl* node, CXmlElement element) const;
  ECachingMode CachingMode(const CNodeImpl* node, CXmlElement element) const;
  EVisibility Visibility(const CNodeImpl* node, CXmlElement element) const;
  ERepresentation Representation(const CNodeImpl* node, CXmlElement element) const;
  ESign Sign(const CNodeImpl* node, CXmlElement element) const;
  EEndianess Endianess(const CNodeImpl* node, CXmlElement element) const;
  EDisplayNotation DisplayNotation(const CNodeImpl* node, CXmlElement element) const;

  CNodeMap& Map() { return map_; }

  // Formulas parsed so far, by their text and the names they were parsed over (see
  // CFormulaCore::ParseInto): a description repeats the same formulas many times. The texts
  // come from the description, so their hash is keyed; a key is put together in `formulaKey`
  // (one buffer for the whole load) and copied only when a formula is new.
  std::unordered_map<std::string, const CFormula*, CKeyedTextHash, std::equal_to<>> formulas;
  std::string formulaKey;

 private:
  template <typename Source, typename Value>
  bool Sourced(CNodeImpl* node, EProp id, CXmlElement element, EProp constant, EProp link, Source& source,
               Value (CBuilder::*parse)(const CNodeImpl*, CXmlElement) const) {
    if (id == constant) {
      source.SetConstant((this->*parse)(node, element));
    } else if (id == link) {
      source.SetNode(Read(node, element));
    } else {
      return false;
    }
    return true;
  }

  [[noreturn]] void FailNotInteger(const CNodeImpl* node, CXmlElement element) const;
  [[noreturn]] void FailUnknownNode(const CNodeImpl* from, CXmlElement where, std::string_view name) const;

  CNodeMap& map_;
  std::string_view input_;
  std::string_view source_;
};

}  // namespace GenApi::detail
