// Arbitrary text as a GenICam description: loading must fail cleanly or build a map whose
// every node can then be queried and read over a small memory port without a crash, a hang
// or a leak. The input is also offered to the chunk adapter as a frame buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "genapi/genapi.h"

namespace {

// Port over 4096 zeroed bytes, private to one input. An access outside them throws a GenICam
// exception, so a wild register address ends only the work on that node.
class CSmallPort : public GenApi::CPortImpl {
 public:
  void Read(void* buffer, int64_t address, int64_t length) override {
    Check(address, length);
    std::memcpy(buffer, memory_ + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    Check(address, length);
    std::memcpy(memory_ + address, buffer, static_cast<size_t>(length));
  }

 private:
  void Check(int64_t address, int64_t length) const {
    // Subtracting the address from the size, not adding address and length, keeps huge values from
    // overflowing. Address 4090 with length 10 throws, as 10 > 6; address 4096 passes only with
    // length 0.
    if (address < 0 || length < 0 || address > static_cast<int64_t>(sizeof memory_) ||
        length > static_cast<int64_t>(sizeof memory_) - address)
      GENICAM_THROW(GenICam::RuntimeException, "outside memory");
  }
  uint8_t memory_[4096] = {};
};

// Calls run in sequence without a handler here, so the first one that throws skips the rest for
// this node; the caller catches it.
void Exercise(GenApi::INode* node) {
  using namespace GenApi;
  gcstring_vector names;
  node->GetPropertyNames(names);
  gcstring value, attribute;
  for (const gcstring& name : names) node->GetProperty(name, value, attribute);
  node->GetAccessMode();
  node->GetToolTip();
  node_vector links;
  for (ELinkType type : {ctReadingChildren, ctWritingChildren, ctInvalidatingChildren, ctDependingNodes, ctParentNodes})
    node->GetChildren(links, type);
  // The casts are separate ifs, not an else chain, because one node may implement several
  // interfaces.
  if (auto* v = dynamic_cast<IValue*>(node)) v->ToString();
  if (auto* i = dynamic_cast<IInteger*>(node)) {
    i->GetUnit();
    i->GetRepresentation();
    i->GetMin();
    i->GetMax();
    i->SetValue(i->GetValue());
  }
  if (auto* f = dynamic_cast<IFloat*>(node)) {
    f->GetUnit();
    f->GetMin();
    f->SetValue(f->GetValue());
  }
  if (auto* entry = dynamic_cast<IEnumEntry*>(node)) {
    entry->GetSymbolic();
    entry->GetNumericValue();
  }
  if (auto* r = dynamic_cast<IRegister*>(node)) {
    int64_t length = r->GetLength();
    if (length <= 4096) {  // the port's memory; longer ones fail at the port anyway
      std::vector<uint8_t> bytes(static_cast<size_t>(length));
      r->Get(bytes.data(), length);
      r->Set(bytes.data(), length);
    }
  }
  if (auto* e = dynamic_cast<IEnumeration*>(node)) {
    gcstring_vector symbolics;
    e->GetSymbolics(symbolics);
    if (!symbolics.empty()) e->FromString(symbolics.back());
  }
  if (auto* c = dynamic_cast<ICommand*>(node)) {
    c->Execute();
    c->IsDone();
  }
  if (auto* s = dynamic_cast<IString*>(node)) s->SetValue("x");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  GenApi::CNodeMapRef map;
  // Only GenICam exceptions count as a refused description; another type escapes and the fuzzer
  // reports it.
  try {
    map.LoadXMLFromString(text);
  } catch (const GenICam::GenericException&) {
    return 0;
  }
  CSmallPort port;
  map.Connect(&port);
  GenApi::node_vector nodes;
  map.GetNodes(nodes);
  // The try sits inside the loop so that one failing node does not stop the others. Bytes written
  // through one node stay in the port for those after it.
  for (GenApi::INode* node : nodes) {
    try {
      Exercise(node);
    } catch (const GenICam::GenericException&) {
    }
  }
  GenApi::CChunkAdapterGEV adapter(map.GetNodeMap());
  adapter.AttachBuffer(data, static_cast<int64_t>(size));
  // This pass only reads values: the attached buffer is the fuzzer's own input, which libFuzzer
  // requires to stay unmodified.
  for (GenApi::INode* node : nodes) {
    try {
      if (auto* v = dynamic_cast<GenApi::IValue*>(node)) v->ToString();
    } catch (const GenICam::GenericException&) {
    }
  }
  adapter.DetachBuffer();
  return 0;
}
