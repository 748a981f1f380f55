// Engine internals: the XML reader for GenICam descriptions. A description is parsed once
// into a compact read-only tree that the node map keeps (nodes point at their elements, so
// that raw properties stay queryable). Every element carries its name's number, taken while
// the name is scanned, so loading never compares element names as texts.
//
// What is read: an optional byte-order mark (UTF-8; UTF-16 in either byte order, and a text
// whose declaration names ISO-8859-1, are converted to UTF-8 first), the XML declaration and
// other processing instructions, comments, a DOCTYPE (skipped), elements with attributes,
// character data with the five predefined entities and character references (unknown
// entities are kept as written), CDATA sections. Line ends are normalised to a line feed; in
// attribute values tab, line feed and carriage return become a blank. Reading ends with the
// root element: whatever follows it (devices pad the descriptions they hold) is not read.
// Malformed markup (a tag left open, an end tag that does not match, an attribute without a
// quoted value, an unterminated comment, text before the root, a zero byte, ...) fails with
// a reason and the offset where it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "genapi/property_names.h"

namespace GenApi::detail {

struct CXmlAttribute {
  const char* name;
  const char* value;
  uint32_t nameLength;
  uint32_t valueLength;
  std::string_view Name() const { return {name, nameLength}; }
  std::string_view Value() const { return {value, valueLength}; }
};

// One element as stored in the document, in 48 bytes: a large description has tens of
// thousands. Its text lies after its name in the document's text (an empty one at the name
// itself), so a 32-bit distance locates it; its '<' is the byte before the name.
struct XmlElementData {
  const char* name;
  const CXmlAttribute* attributes;
  XmlElementData* firstChild;
  XmlElementData* nextSibling;
  uint32_t nameLength;
  uint32_t textStart;  // from `name`
  uint32_t textLength;
  uint16_t attributeCount;
  EProp id;
  const char* Text() const { return name + textStart; }
};
static_assert(sizeof(XmlElementData) <= 48);

// A handle to an element of a document (null when empty); valid as long as the document.
class CXmlElement {
 public:
  CXmlElement() = default;
  explicit CXmlElement(const XmlElementData* data) : data_(data) {}

  explicit operator bool() const { return data_ != nullptr; }
  bool operator==(const CXmlElement& other) const { return data_ == other.data_; }

  std::string_view Name() const { return {data_->name, data_->nameLength}; }
  // The number of the element's name (EProp::Other for names the loader does not know).
  EProp Id() const { return data_->id; }
  // The element's own text, as written (entities resolved, not trimmed): its character data
  // and CDATA sections joined across comments and processing instructions, from the first
  // part that is not all white space up to the last, or to its first child element; "" when
  // none.
  std::string_view Text() const { return {data_->Text(), data_->textLength}; }

  CXmlElement FirstChild() const { return CXmlElement(data_->firstChild); }
  CXmlElement NextSibling() const { return CXmlElement(data_->nextSibling); }
  // The first child element called `name` (null when there is none), and the next sibling
  // called like this element.
  CXmlElement Child(std::string_view name) const;
  CXmlElement NextNamed() const;

  std::span<const CXmlAttribute> Attributes() const { return {data_->attributes, data_->attributeCount}; }
  // The attribute called `name`, or null.
  const CXmlAttribute* FindAttribute(std::string_view name) const;
  // Its value, or "" when the element has no such attribute.
  std::string_view Attribute(std::string_view name) const {
    const CXmlAttribute* a = FindAttribute(name);
    return a ? a->Value() : std::string_view();
  }

 private:
  const XmlElementData* data_ = nullptr;
};

// Told of elements while the text is read, each as soon as its whole subtree is (while it is
// still in the cache): the children of the root, and the children of elements it chose to
// descend into, in document order.
class IXmlElementSink {
 public:
  virtual ~IXmlElementSink() = default;
  // The root's start tag has been read: true to be told of its children.
  virtual bool RootOpened(CXmlElement root) = 0;
  // An element with children of its own, among those told of: true to be told of its
  // children too. `depth` counts the told-of elements around it (0 for the root's children).
  virtual bool Descends(CXmlElement element, size_t depth) = 0;
  // An element told of has ended; its descendants are complete.
  virtual void Closed(CXmlElement element, size_t depth) = 0;
};

class CXmlDocument {
 public:
  CXmlDocument();
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // Parses `text` (copied; the caller's text may go away). On malformed input returns false
  // with the reason and the byte offset where it was found; the tree is then empty. Texts of
  // 4 GiB and more are refused. A sink is told of elements as they complete (even when a
  // fault later in the text fails the parse).
  bool Parse(std::string_view text, std::string& error, size_t& errorOffset, IXmlElementSink* sink = nullptr);

  // The first top-level element (null before a successful parse).
  CXmlElement Root() const { return root_; }
  // Byte position of an element's '<' in Text() (for line numbers).
  size_t Offset(CXmlElement element) const { return static_cast<size_t>(element.Name().data() - text_.get()) - 1; }
  // The parsed text: UTF-8, with element texts and attribute values rewritten in place
  // where entities were resolved and line ends normalised. Offsets index it.
  std::string_view Text() const { return {text_.get(), size_}; }
  // The text as it was before that rewriting, with the same offsets, for counting lines:
  // `input` (the text given to Parse) itself, or its conversion to UTF-8.
  std::string_view Source(std::string_view input) const { return converted_.empty() ? input : converted_; }

 private:
  class Parser;
  // Elements and attribute lists are carved from blocks that never move, so that handles
  // and links stay valid while the tree grows.
  template <typename T>
  class CBlockStore {
   public:
    T* Allocate(size_t count);
    void Clear() {
      blocks_.clear();
      free_ = 0;
    }

   private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    T* next_ = nullptr;
    size_t free_ = 0;
  };

  std::unique_ptr<char[]> text_;
  size_t size_ = 0;
  std::string converted_;  // the UTF-8 form of a UTF-16 or ISO-8859-1 text, else empty
  CBlockStore<XmlElementData> elements_;
  CBlockStore<CXmlAttribute> attributes_;
  CXmlElement root_;
};

}  // namespace GenApi::detail
