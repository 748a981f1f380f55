// Reading an integer feature over a memory port: cached (goal under 100 ns per read),
// uncached (every read goes to the port), through the node handle, and a formula node.
#include <benchmark/benchmark.h>

#include "node/node_interface.h"
#include "genapi/genapi.h"
#include "support/genapi_memory_port.h"

namespace {

// Width has a writable register with no Cachable element, Live one marked NoCache, and Payload
// computes from both. The formula writes > as &gt; because it is XML text.
const char* kNodes =
    "<Integer Name=\"Width\"><pValue>WidthReg</pValue><Min>1</Min><Max>4096</Max></Integer>"
    "<IntReg Name=\"WidthReg\"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>"
    "<Integer Name=\"Live\"><pValue>LiveReg</pValue></Integer>"
    "<IntReg Name=\"LiveReg\"><Address>0x104</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>"
    "<IntSwissKnife Name=\"Payload\"><pVariable Name=\"W\">Width</pVariable><pVariable Name=\"L\">Live</pVariable>"
    "<Formula>W * L * 2 + (W &gt; 100 ? 1 : 0)</Formula></IntSwissKnife>";

struct Setup {
  // The port is declared before the map connected to it, so it is destroyed after the map.
  lmvx::test::CMemoryPort port;
  GenApi::CNodeMapRef map;
  Setup() {
    port.record = false;
    // Read big-endian, these bytes give 2 * 256 = 512. That lies within Width's 1 to 4096 and
    // makes the W > 100 term of the formula 1.
    port.Poke(0x100, {0, 0, 2, 0});
    port.Poke(0x104, {0, 0, 0, 3});
    map.LoadXMLFromString(lmvx::test::DescriptionWith(kNodes));
    map.Connect(&port);
  }
  // The name must be that of an integer node in kNodes, as the result of the cast is dereferenced
  // unchecked.
  GenApi::IInteger& Int(const char* name) { return *dynamic_cast<GenApi::IInteger*>(map.GetNode(name)); }
};

void BM_CachedIntegerRead(benchmark::State& state) {
  Setup s;
  GenApi::IInteger& width = s.Int("Width");
  // Only the first read has to fetch the register; the later ones can be answered from the cache.
  for (auto _ : state) benchmark::DoNotOptimize(width.GetValue());
}
BENCHMARK(BM_CachedIntegerRead);

void BM_UncachedIntegerRead(benchmark::State& state) {
  Setup s;
  GenApi::IInteger& live = s.Int("Live");
  for (auto _ : state) benchmark::DoNotOptimize(live.GetValue());
}
BENCHMARK(BM_UncachedIntegerRead);

void BM_IgnoreCacheIntegerRead(benchmark::State& state) {
  Setup s;
  GenApi::IInteger& width = s.Int("Width");
  // The arguments are Verify = false and IgnoreCache = true, so a cacheable register is still read
  // from the port each time.
  for (auto _ : state) benchmark::DoNotOptimize(width.GetValue(false, true));
}
BENCHMARK(BM_IgnoreCacheIntegerRead);

void BM_NodeHandleCachedRead(benchmark::State& state) {
  Setup s;
  lmvx::INodeInterface handle(s.map.GetNode("Width"));
  int64_t value = 0;
  for (auto _ : state) {
    handle.GetIntegerNodeValue(value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_NodeHandleCachedRead);

void BM_FormulaOverUncachedVariable(benchmark::State& state) {
  Setup s;
  GenApi::IInteger& payload = s.Int("Payload");
  // Width can come from the cache, but Live cannot, so each evaluation includes a port read.
  for (auto _ : state) benchmark::DoNotOptimize(payload.GetValue());
}
BENCHMARK(BM_FormulaOverUncachedVariable);

void BM_WriteThenCachedRead(benchmark::State& state) {
  Setup s;
  GenApi::IInteger& width = s.Int("Width");
  int64_t v = 1;
  for (auto _ : state) {
    width.SetValue(v);
    benchmark::DoNotOptimize(width.GetValue());
    // The value runs from 1 to 4096 and back to 1, so it stays inside Width's limits and every
    // write differs from the one before.
    v = v == 4096 ? 1 : v + 1;
  }
}
BENCHMARK(BM_WriteThenCachedRead);

}  // namespace

BENCHMARK_MAIN();
