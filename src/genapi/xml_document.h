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

// Elements live in blocks of kXmlBlockBytes, aligned to their size. The first slot of a block
// is its header: from any element, the header is found by masking the element's address, so
// an element can keep 32-bit offsets and numbers instead of pointers.
constexpr size_t kXmlBlockBytes = 32768;  // below the C library's mapping threshold: no fresh pages per load
constexpr size_t kXmlSlotBits = 10;
constexpr uint32_t kXmlBlockSlots = uint32_t{1} << kXmlSlotBits;

struct XmlElementData;

struct XmlBlockHeader {
  const char* text;                            // the document's text, which offsets index
  const std::vector<XmlElementData*>* blocks;  // every block of the document, by number
  uint32_t number;                             // of this block
};

// One element as stored in the document, in 32 bytes (two to a cache line): a large
// description has tens of thousands, written while the text is read and read again while
// nodes are linked. Elements are numbered in document order (block number, then slot), so
// an element's first child is the element after it; its '<' is the byte before its name.
struct XmlElementData {
  const CXmlAttribute* attributes;
  uint32_t nameOffset;  // in the document's text (texts are under 4 GiB)
  uint32_t nameLength;
  uint32_t textOffset;  // the name's own offset when the text is empty
  uint32_t textLength;
  uint32_t nextSibling;  // its number; 0 (a header's number) when there is none
  uint16_t attributeCount;
  EProp id;
  bool hasChildren;

  const XmlBlockHeader& Header() const {
    return *reinterpret_cast<const XmlBlockHeader*>(reinterpret_cast<uintptr_t>(this) & ~(kXmlBlockBytes - 1));
  }
  const char* Name() const { return Header().text + nameOffset; }
  const char* Text() const { return Header().text + textOffset; }
  uint32_t Number() const {
    auto within = reinterpret_cast<uintptr_t>(this) & (kXmlBlockBytes - 1);
    auto slot = static_cast<uint32_t>(within / sizeof(XmlElementData));
    return Header().number << kXmlSlotBits | slot;
  }
  [[gnu::always_inline]] const XmlElementData* FirstChild() const {
    if (!hasChildren) return nullptr;
    const XmlElementData* next = this + 1;
    if ((reinterpret_cast<uintptr_t>(next) & (kXmlBlockBytes - 1)) == 0)  // continues in the next block
      next = (*Header().blocks)[Header().number + 1] + 1;
    return next;
  }
  [[gnu::always_inline]] const XmlElementData* NextSibling() const {
    if (!nextSibling) return nullptr;
    const XmlBlockHeader& header = Header();
    uint32_t block = nextSibling >> kXmlSlotBits;
    const XmlElementData* base =
        block == header.number ? reinterpret_cast<const XmlElementData*>(&header) : (*header.blocks)[block];
    return base + (nextSibling & (kXmlBlockSlots - 1));
  }
};
static_assert(sizeof(XmlElementData) == 32 && kXmlBlockBytes == kXmlBlockSlots * sizeof(XmlElementData));
static_assert(sizeof(XmlBlockHeader) <= sizeof(XmlElementData));

// A handle to an element of a document (null when empty); valid as long as the document.
class CXmlElement {
 public:
  CXmlElement() = default;
  explicit CXmlElement(const XmlElementData* data) : data_(data) {}

  explicit operator bool() const { return data_ != nullptr; }
  bool operator==(const CXmlElement& other) const { return data_ == other.data_; }

  std::string_view Name() const { return {data_->Name(), data_->nameLength}; }
  // The number of the element's name (EProp::Other for names the loader does not know).
  EProp Id() const { return data_->id; }
  // The element's own text, as written (entities resolved, not trimmed): its character data
  // and CDATA sections joined across comments and processing instructions, from the first
  // part that is not all white space up to the last, or to its first child element; "" when
  // none.
  std::string_view Text() const { return {data_->Text(), data_->textLength}; }

  CXmlElement FirstChild() const { return CXmlElement(data_->FirstChild()); }
  CXmlElement NextSibling() const { return CXmlElement(data_->NextSibling()); }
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
  // Attribute lists are carved from blocks that never move, so that handles stay valid
  // while the tree grows.
  template <typename T>
  class CBlockStore {
   public:
    // The next item of a run that stays contiguous (an element's attribute list): `run`
    // points at the `count` items written so far (null when none) and moves with them when
    // the block is full. Written in place: no list is put together elsewhere first.
    [[gnu::always_inline]] T* Next(T*& run, size_t count) {
      if (free_ == 0) [[unlikely]]
        MoveToNewBlock(run, count);
      T* item = next_++;
      --free_;
      if (!run) run = item;
      return item;
    }
    void Clear() {
      blocks_.clear();
      free_ = 0;
    }

   private:
    [[gnu::noinline]] void MoveToNewBlock(T*& run, size_t count);
    std::vector<std::unique_ptr<T[]>> blocks_;
    T* next_ = nullptr;
    size_t free_ = 0;
  };
  // Elements, in aligned blocks with a header each (see XmlBlockHeader).
  class CElementStore {
   public:
    CElementStore() = default;
    CElementStore(const CElementStore&) = delete;
    CElementStore& operator=(const CElementStore&) = delete;
    ~CElementStore() { Clear(); }
    void Clear();
    // A new element, after every one before it; `text` is what its offsets index.
    XmlElementData* Add(const char* text) {
      if (next_ == end_) NewBlock(text);
      return next_++;
    }

   private:
    void NewBlock(const char* text);
    std::vector<XmlElementData*> blocks_;
    XmlElementData* next_ = nullptr;
    XmlElementData* end_ = nullptr;
  };

  std::unique_ptr<char[]> text_;
  size_t size_ = 0;
  std::string converted_;  // the UTF-8 form of a UTF-16 or ISO-8859-1 text, else empty
  CElementStore elements_;
  CBlockStore<CXmlAttribute> attributes_;
  CXmlElement root_;
};

}  // namespace GenApi::detail
