// Loading large generated descriptions against a bare pugixml parse of the same text: one
// with a few thousand features of every kind (argument 0), one in the shape cameras ship
// (argument 1: selectors with pIndex over dozens of entries, selector tables of nested ?:,
// pValueCopy, chunk ports, comments, CDATA and processing instructions inside texts). The
// LoadVersusParse benchmark reports the ratio (goal: within 2.5x). The load reads the text
// with our own reader (genapi/xml_document.h), which is also measured alone.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <ctime>
#include <pugixml.hpp>
#include <string>

#include "genapi/description_loader.h"
#include "genapi/genapi.h"
#include "genapi/xml_document.h"
#include "large_description.h"

namespace {

// pugixml's defaults do what our reader does (entities, CDATA, line ends, white space in
// attribute values); keeping an element's text in the element is its cheaper form.
constexpr unsigned kPugixmlOptions = pugi::parse_default | pugi::parse_embed_pcdata;

// A block of camera-shaped features: a 48-entry selector, a register indexed by it, a
// selector table of 54 nested ?:, value copies, a chunk port with its features.
std::string CameraFeature(int i) {
  std::string n = std::to_string(i);
  std::string base = std::to_string(0x100000 + i * 0x400);
  std::string t = "<!-- block " + n + " -->\n<Enumeration Name=\"Sel" + n + "\"><ToolTip>Selects <!-- which -->the tap"
                  "</ToolTip><pValue>SelReg" + n + "</pValue>\n";
  for (int e = 0; e < 48; ++e)
    t += "  <EnumEntry Name=\"Tap" + std::to_string(e) + "\"><Value>" + std::to_string(e) + "</Value></EnumEntry>\n";
  t += "</Enumeration>\n<IntReg Name=\"SelReg" + n + "\"><Address>" + base +
       "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable>"
       "<Endianess>BigEndian</Endianess></IntReg>\n"
       "<IntReg Name=\"Gain" + n + "\"><Address>" + std::to_string(0x100000 + i * 0x400 + 0x100) +
       "</Address><pIndex Offset=\"4\">Sel" + n + "</pIndex><Length>4</Length><AccessMode>RW</AccessMode>"
       "<pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>\n"
       "<IntSwissKnife Name=\"Table" + n + "\"><pVariable Name=\"Std.Sel\">Sel" + n + "</pVariable><Formula>";
  for (int e = 0; e < 54; ++e) t += "(Std.Sel=" + std::to_string(e) + ")?" + std::to_string(100 + e) + ":(";
  t += "0" + std::string(54, ')') + "</Formula></IntSwissKnife>\n";
  t += "<Integer Name=\"Mode" + n + "\"><pValue>Gain" + n + "</pValue><pValueCopy>Shadow" + n +
       "</pValueCopy><Min>0</Min><Max>255</Max><Streamable/></Integer>\n"
       "<Integer Name=\"Shadow" + n + "\"><Value>0</Value></Integer>\n"
       "<Port Name=\"ChunkPort" + n + "\"><ChunkID>" + std::string(i % 2 ? "A" : "0") + "50400" +
       std::to_string(i % 10) + "D</ChunkID><CacheChunkData>No</CacheChunkData></Port>\n"
       "<IntReg Name=\"Chunk" + n + "\"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode>"
       "<pPort>ChunkPort" + n + "</pPort><Cachable>NoCache</Cachable></IntReg>\n"
       "<IntSwissKnife Name=\"Knife" + n + "\"><pVariable Name=\"A\">Mode" + n + "</pVariable>"
       "<Formula>A <!-- scaled --> * 2 <?editor x?>+ <![CDATA[(A < 8)]]></Formula></IntSwissKnife>\n";
  return t;
}

// A gcstring, as the loader takes it: no conversion is timed with the load.
const GenApi::gcstring& Description(int64_t which) {
  static const GenApi::gcstring large(lmvx::bench::LargeDescriptionText());
  static const GenApi::gcstring camera = [] {
    std::string t =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Bench\" VendorName=\"Lumivex\" "
        "StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
        "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\">\n";
    for (int i = 0; i < 300; ++i) t += CameraFeature(i);
    t += "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return GenApi::gcstring(t);
  }();
  return which == 0 ? large : camera;
}

void BM_PugixmlParse(benchmark::State& state) {
  const GenApi::gcstring& text = Description(state.range(0));
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), kPugixmlOptions));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Our own reader alone, on the same text.
void BM_XmlDocumentParse(benchmark::State& state) {
  const GenApi::gcstring& text = Description(state.range(0));
  for (auto _ : state) {
    GenApi::detail::CXmlDocument doc;
    std::string error;
    size_t offset = 0;
    benchmark::DoNotOptimize(doc.Parse(text, error, offset));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlDocumentParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadNodeMap(benchmark::State& state) {
  const GenApi::gcstring& text = Description(state.range(0));
  size_t nodes = 0;
  for (auto _ : state) {
    GenApi::CNodeMapRef map;
    map.LoadXMLFromString(text);
    GenApi::node_vector all;
    map.GetNodes(all);
    nodes = all.size();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadNodeMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The calling thread's processor time: on a machine shared with other work, time the thread
// spends waiting for a processor is no cost of the code and would land on either side.
struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  static duration now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }
};

// Both in one loop, so the ratio is measured under the same conditions. This is the strict
// figure: here the parse runs on warm heap memory, while BM_PugixmlParse alone pays for
// fresh pages each iteration (the C library hands a freed large buffer back to the system).
void BM_LoadVersusParse(benchmark::State& state) {
  const GenApi::gcstring& text = Description(state.range(0));
  using Clock = ThreadClock;
  Clock::duration parse{}, load{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      pugi::xml_document doc;
      benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), kPugixmlOptions));
    }
    auto t1 = Clock::now();
    {
      GenApi::CNodeMapRef map;
      map.LoadXMLFromString(text);
    }
    auto t2 = Clock::now();
    parse += t1 - t0;
    load += t2 - t1;
  }
  state.counters["ratio_load_to_parse"] = static_cast<double>(load.count()) / static_cast<double>(parse.count());
  // Each side alone (thread CPU per iteration): shows which side moved when the ratio does.
  const double iterations = static_cast<double>(state.iterations());
  state.counters["load_ms"] = static_cast<double>(load.count()) / 1e6 / iterations;
  state.counters["parse_ms"] = static_cast<double>(parse.count()) / 1e6 / iterations;
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_LoadVersusParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the heap, and take large blocks from it too, instead of mapping
  // them from the system and handing them back: otherwise whether an iteration pays for
  // faulting in fresh pages depends on the C library's heuristics and on allocation order,
  // not on the code measured, and the figures jump between builds. Both the parse and the
  // load run on warm memory this way.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest the C library takes
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
