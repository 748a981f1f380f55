#include "genapi/description_loader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "genapi/builder.h"
#include "genapi/formula_nodes.h"
#include "genapi/node_map.h"
#include "genapi/port_node.h"
#include "genapi/property_names.h"
#include "genapi/register_nodes.h"
#include "genapi/value_nodes.h"

namespace GenApi::detail {

namespace {
// Groups nest in real descriptions once or twice; the bound keeps recursion safe.
constexpr size_t kMaxGroupDepth = 32;

// Whether a property element names another node (or, for IntSwissKnife, holds a node that does).
constexpr bool NamesNode(EProp id) { return IsLinkName(id) || id == EProp::IntSwissKnife; }
}  // namespace

// Nodes are made as the reader completes their elements (while those are in the cache);
// links are resolved once the whole text is read and every name is known.
class CLoader final : public IXmlElementSink {
 public:
  // `nodes`: about how many nodes the description holds (lists are sized for them once).
  CLoader(CNodeMap& map, CBuilder& builder, size_t nodes) : map_(map), b_(builder) {
    linking_.reserve(nodes);
    readers_.reserve(nodes);
    b_.loader = this;
    b_.adoptEmbedded = [](void* self, CNodeImpl* node) {
      auto* loader = static_cast<CLoader*>(self);
      if (loader->Build(node)) loader->embeddedReaders_.push_back(node);
    };
  }

  // Reading goes on after a node fails to load: a fault in the XML further on is reported
  // first, as it would be without this early start. The first failure is kept for Run.
  bool RootOpened(CXmlElement root) override { return root.Name() == "RegisterDescription"; }
  bool Descends(CXmlElement element, size_t depth) override {
    return !failure_ && element.Id() == EProp::Group && depth < kMaxGroupDepth;
  }
  void Closed(CXmlElement element, size_t depth) override {
    if (failure_) return;
    try {
      Create(element, depth);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  // Once the text is read: reports a node that failed to load, then links every node.
  void Run() {
    if (failure_) std::rethrow_exception(failure_);
    if (CNodeImpl* taken = map_.IndexNodes())
      b_.Fail(nullptr, taken->Element(), "node '" + std::string(taken->Name()) + "' exists already");
    // Every link resolves now that all names are known. One pass does all of a node's own
    // work while it is at hand: a large description's nodes do not fit in the cache, so
    // each further pass over them would fetch them from memory again.
    for (size_t i = 0; i < linking_.size(); ++i) {
      if (i + kPrefetchAhead < linking_.size()) __builtin_prefetch(linking_[i + kPrefetchAhead]);
      if (Build(linking_[i])) readers_.push_back(linking_[i]);
    }
    SettleCaching();
    TieSharedRegisters();
  }

 private:
  // How many nodes ahead of the one being built the next is fetched.
  static constexpr size_t kPrefetchAhead = 4;

  // Reads the node's properties, checks them (Finish), notes its place if it is a register
  // at a fixed place and tells the nodes it selects. A node whose children are all settled
  // (a node that reads nothing, too) has its caching settled here, while it is at hand;
  // for the others (true) SettleCaching does it.
  bool Build(CNodeImpl* n) {
    ReadProperties(n);
    n->Finish(b_);
    CRegisterCore* reg = n->AsRegister();
    Place p{nullptr, 0, places_.size(), n};
    if (reg && reg->FixedPlace(p.port, p.address)) places_.push_back(p);
    if (n->rare_)
      for (CNodeImpl* s : n->rare_->selected) s->RareForLoad().selecting.push_back(n, map_.Arena());
    for (CNodeImpl* child : n->children_)
      if (child->visit_ != 2) return true;
    // What SettleCaching would find: settled nodes reach no node that is not (so no cycle).
    Settle(n);
    return false;
  }

  template <typename Node, typename... Args>
  Node* Add(CXmlElement element, Args&&... args) {
    Node* node = map_.AddNode<Node>(element, std::forward<Args>(args)...);
    if (!node) b_.Fail(nullptr, element, "<" + std::string(element.Name()) + "> without a Name");
    if constexpr (std::is_base_of_v<CPortNode, Node>) map_.AddPort(node);
    // A node whose properties name no other node (most enumeration entries) is built at
    // once, while it is in the cache; the others wait until every name is known. An
    // enumeration waits for its entries.
    if (std::is_same_v<Node, CEnumerationNode> || NamesOthers(node->element_) || NamesOthers(node->Inherited())) {
      linking_.push_back(node);
    } else {
      Build(node);  // reads nothing: its caching is settled too
    }
    return node;
  }
  // Whether any property of the element names a node: every p... element, and an address
  // formula written in place.
  static bool NamesOthers(CXmlElement element) {
    if (element)
      for (CXmlElement c = element.FirstChild(); c; c = c.NextSibling())
        if (NamesNode(c.Id())) return true;
    return false;
  }

  // One child of the root or of a group (`depth` groups around it); a group's own children
  // were told of before it ends.
  void Create(CXmlElement e, size_t depth) {
    switch (e.Id()) {
      case EProp::Group:
        if (depth >= kMaxGroupDepth) b_.Fail(nullptr, e, "groups nested too deeply");
        break;
      case EProp::Node: Add<CNodeImpl>(e); break;
      case EProp::Category: Add<CCategoryNode>(e); break;
      case EProp::Integer: Add<CIntegerNode>(e); break;
      case EProp::IntReg: Add<CIntRegNode>(e, false); break;
      case EProp::MaskedIntReg: Add<CIntRegNode>(e, true); break;
      case EProp::StructReg:
        for (CXmlElement entry = e.FirstChild(); entry; entry = entry.NextSibling())
          if (entry.Id() == EProp::StructEntry) Add<CStructEntryNode>(entry, e);
        break;
      case EProp::Float: Add<CFloatNode>(e); break;
      case EProp::FloatReg: Add<CFloatRegNode>(e); break;
      case EProp::Boolean: Add<CBooleanNode>(e); break;
      case EProp::String: Add<CStringNode>(e); break;
      case EProp::StringReg: Add<CStringRegNode>(e); break;
      case EProp::Register: Add<CRegisterNode>(e); break;
      case EProp::Enumeration: {
        CEnumerationNode* enumeration = Add<CEnumerationNode>(e);
        size_t entries = 0;
        for (CXmlElement c = e.FirstChild(); c; c = c.NextSibling()) entries += c.Id() == EProp::EnumEntry;
        enumeration->ReserveEntries(entries);
        // Found by the numbers the reader gave their names (no text compared).
        for (CXmlElement entry = e.FirstChild(); entry; entry = entry.NextSibling()) {
          if (entry.Id() != EProp::EnumEntry) continue;
          std::string_view symbolic = entry.Attribute("Name");
          if (symbolic.empty()) b_.Fail(enumeration, entry, "<EnumEntry> without a Name");
          std::string_view name = map_.Keep({"EnumEntry_", enumeration->Name(), "_", symbolic});
          CEnumEntryNode* node = Add<CEnumEntryNode>(entry, name, symbolic);
          enumeration->AddEntry(node);
          // The entry's side of the enumeration reading it, while the entry is at hand
          // (the enumeration lists its entries as children when it is built).
          node->dependents_.push_back(enumeration, map_.Arena());
        }
        break;
      }
      case EProp::Command: Add<CCommandNode>(e); break;
      case EProp::Port:
        if (e.Child("ChunkID") || e.Child("pChunkID")) {
          Add<CChunkPortNode>(e);
        } else {
          Add<CPortNode>(e);
        }
        break;
      case EProp::ConfRom:
      case EProp::TextDesc:
      case EProp::IntKey:
      case EProp::AdvFeatureLock:
      case EProp::SmartFeature: Add<CObsoleteNode>(e); break;
      case EProp::SwissKnife: Add<CSwissKnifeNode>(e); break;
      case EProp::IntSwissKnife: Add<CIntSwissKnifeNode>(e); break;
      case EProp::Converter: Add<CConverterNode>(e); break;
      case EProp::IntConverter: Add<CIntConverterNode>(e); break;
      default: b_.Fail(nullptr, e, "unsupported node kind <" + std::string(e.Name()) + ">");
    }
  }

  // A StructReg's entries are nodes of their own, not properties of each other.
  void ReadProperties(CNodeImpl* n) {
    if (CXmlElement inherited = n->Inherited())
      for (CXmlElement c = inherited.FirstChild(); c; c = c.NextSibling())
        if (c.Id() != EProp::StructEntry) n->Property(b_, c.Id(), c);
    for (CXmlElement c = n->element_.FirstChild(); c; c = c.NextSibling()) n->Property(b_, c.Id(), c);
  }

  // A node caches only when it and everything it reads may be cached. Iterative depth-first
  // walk over the nodes Build left unsettled, in load order; a cycle (which reads reject at
  // run time) does not stop caching here.
  void SettleCaching() {
    std::vector<std::pair<CNodeImpl*, size_t>> stack;
    for (CNodeImpl* embedded : embeddedReaders_) readers_.push_back(embedded);
    for (CNodeImpl* start : readers_) {
      if (start->visit_ != 0) continue;
      start->visit_ = 1;
      stack.emplace_back(start, 0);
      while (!stack.empty()) {
        auto& [n, next] = stack.back();
        if (next < n->children_.size()) {
          CNodeImpl* child = n->children_[next++];
          if (child->visit_ == 0) {
            child->visit_ = 1;
            stack.emplace_back(child, 0);
          }
          continue;
        }
        Settle(n);
        stack.pop_back();
      }
    }
  }
  // The node's caching from its own mode and its settled children's; a child not settled is
  // on the walk's path (a cycle) and does not count.
  static void Settle(CNodeImpl* n) {
    bool cachable = n->caching_ != NoCache;
    bool accessCachable = true;
    for (CNodeImpl* child : n->children_) {
      if (child->visit_ != 2) continue;
      if (!child->cachable_) cachable = false;
      // A gate (pIsImplemented, pIsAvailable, pIsLocked) decides by its value; any other
      // link lends its access mode.
      bool gate = n->IsGate(child);
      if (gate ? !child->cachable_ : !child->accessCachable_) accessCachable = false;
    }
    n->cachable_ = cachable;
    n->accessCachable_ = accessCachable;
    n->visit_ = 2;
  }

  // Registers at the same fixed place of the same port hold the same bytes: a write through
  // one invalidates the others. A ring of links is enough, as invalidation follows links.
  struct Place {
    const CPortNode* port;
    int64_t address;
    size_t order;
    CNodeImpl* node;
    bool operator<(const Place& o) const {
      return std::tie(port, address, order) < std::tie(o.port, o.address, o.order);
    }
  };
  void TieSharedRegisters() {
    CPodList<Place>& places = places_;
    // Descriptions mostly list registers in address order already.
    if (!std::is_sorted(places.begin(), places.end())) std::sort(places.begin(), places.end());
    for (size_t first = 0; first < places.size();) {
      size_t last = first + 1;
      while (last < places.size() && places[last].port == places[first].port &&
             places[last].address == places[first].address)
        ++last;
      for (size_t i = first; last - first > 1 && i < last; ++i)
        b_.InvalidatedBy(places[i + 1 < last ? i + 1 : first].node, places[i].node);
      first = last;
    }
  }

  CNodeMap& map_;
  CBuilder& b_;
  CPodList<CNodeImpl*> linking_;  // named nodes built once all are known, in load order
  // The nodes Build left unsettled: named ones in load order, then embedded ones.
  CPodList<CNodeImpl*> readers_;
  CPodList<CNodeImpl*> embeddedReaders_;
  CPodList<Place> places_;
  std::exception_ptr failure_;  // the first node that failed to load
};

std::unique_ptr<INodeMap> LoadDescription(std::string_view text, std::string_view sourceName,
                                          const gcstring& deviceName) {
  auto map = std::make_unique<CNodeMap>(deviceName);
  size_t nodes = text.size() / 64;  // rarely fewer than 64 bytes of description per node
  map->Reserve(nodes);
  CXmlDocument& document = map->Document();
  CBuilder builder(*map, text, sourceName);
  CLoader loader(*map, builder, nodes);
  std::string error;
  size_t offset = 0;
  if (!document.Parse(text, error, offset, &loader))
    GENICAM_THROW(GenICam::RuntimeException, "invalid GenICam description '" + std::string(sourceName) + "', line " +
                                                 std::to_string(LineAt(document.Source(text), offset)) + ": XML error: " + error);
  CXmlElement root = document.Root();
  if (root.Name() != "RegisterDescription")
    builder.Fail(nullptr, root, "the root element must be <RegisterDescription>, not <" + std::string(root.Name()) + ">");
  loader.Run();
  return map;
}

}  // namespace GenApi::detail
