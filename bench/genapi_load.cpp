// Loading a large generated description (a few thousand features of every kind) against a
// bare pugixml parse of the same text. The LoadVersusParse benchmark reports the ratio (goal:
// within 3x). The load reads the text with our own reader (genapi/xml_document.h), which is
// also measured alone.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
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

// A gcstring, as the loader takes it: no conversion is timed with the load.
const GenApi::gcstring& LargeDescription() {
  static const GenApi::gcstring text(lmvx::bench::LargeDescriptionText());
  return text;
}

void BM_PugixmlParse(benchmark::State& state) {
  const GenApi::gcstring& text = LargeDescription();
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), kPugixmlOptions));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

// Our own reader alone, on the same text.
void BM_XmlDocumentParse(benchmark::State& state) {
  const GenApi::gcstring& text = LargeDescription();
  for (auto _ : state) {
    GenApi::detail::CXmlDocument doc;
    std::string error;
    size_t offset = 0;
    benchmark::DoNotOptimize(doc.Parse(text, error, offset));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlDocumentParse)->Unit(benchmark::kMillisecond);

void BM_LoadNodeMap(benchmark::State& state) {
  const GenApi::gcstring& text = LargeDescription();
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
BENCHMARK(BM_LoadNodeMap)->Unit(benchmark::kMillisecond);

// Both in one loop, so the ratio is measured under the same conditions. This is the strict
// figure: here the parse runs on warm heap memory, while BM_PugixmlParse alone pays for
// fresh pages each iteration (the C library hands a freed large buffer back to the system).
void BM_LoadVersusParse(benchmark::State& state) {
  const GenApi::gcstring& text = LargeDescription();
  using Clock = std::chrono::steady_clock;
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
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_LoadVersusParse)->Unit(benchmark::kMillisecond);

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
