// Reading master registries as the writer writes them: 10^3 and 10^5
// assemblies, and one assembly with a 4 MB metadata attribute, beside one
// Expat parse of the same bytes in a single buffer with empty element
// handlers (the floor for any reader over Expat); "reader_over_expat" takes
// the two in turn and gives their ratio.
//
// The reader's own feed is "reader". Where the linked Expat defers reparsing
// (see the context line "expat_defers_reparse"), "reader_no_deferral_*"
// switch that off, which is how an Expat without the fix for big tokens fed
// in small chunks behaves: "fixed" is the 2 KiB feed on such an Expat,
// "growing" the feed the reader falls back to there.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vxworks.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/handlers/XMLAssemblyParser.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

namespace {

using qo::deploy::handlers::XMLAssemblyParser;
using qo::vok::WString;

// The format must consume exactly one unsigned value. Output beyond 63 characters would be cut
// off; the formats used here stay well below that.
WString Text(const char* format, uint32_t i) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(i));
  return WString(text);
}

// n assemblies as a target holds them: every text field, a handler, 16
// bytes of metadata and up to three dependencies on earlier ones.
std::string MakeRegistry(uint32_t n) {
  qo::vok::Vector<IuxAssembly*> packages;
  // A fixed seed makes the generated document the same on every run, so figures from different
  // runs refer to the same bytes.
  uint32_t seed = 2024;
  for (uint32_t i = 0; i < n; ++i) {
    IuxAssembly* p = nullptr;
    CreateAssemblyPackage(&p);
    p->SetIdentity(Text("Vendor.Product.Assembly%06u", i).c_str());
    p->SetName(Text("Assembly %u", i).c_str());
    p->SetOwner(Text("Owner %u", i % 17).c_str());
    // The product wraps modulo 2^32, and since the multiplier is odd no two values of i share a
    // signature. For i = 2 it is 3C6EF362 in hexadecimal.
    p->SetSignature(Text("5F3A9C0B%08X", i * 2654435761u).c_str());
    p->SetVersion(Text("1.2.%u", i % 1000).c_str());
    p->SetDestinationPath(Text("/c/qo-rt/system/assembly%06u.out", i).c_str());
    const GUID handler = {0x1234ABCDu + i, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
    p->SetHandlerId(handler);
    uint8_t meta[16];
    for (uint32_t b = 0; b < sizeof meta; ++b) meta[b] = static_cast<uint8_t>(i + b * 31);
    p->SetCustomMetaData(meta, sizeof meta);
    // The first assembly gets no dependency, which also avoids a modulo by zero. The remainder
    // lies in 0 to i - 1, so links only point backwards and cannot form a cycle; for i = 1 all
    // three picks name assembly 0.
    for (int d = 0; d < 3 && i > 0; ++d) {
      // The low bits of such a generator repeat after short periods, so the pick below drops the
      // lowest eight.
      seed = seed * 1103515245u + 12345u;
      p->AddDependency(Text("Vendor.Product.Assembly%06u", (seed >> 8) % i).c_str());
    }
    packages.push_back(p);
  }
  qo::vok::MemBufferOutputBuffer out(0);
  qo::deploy::WritePackagesToXML(u"Target", packages, 2, out);
  // The writer reads the packages, so their references are dropped only once the text is in the
  // buffer.
  for (IuxAssembly* p : packages) p->Release();
  return std::string(reinterpret_cast<const char*>(out.buffer().data()), out.buffer().size());
}

// One assembly whose metadata is 4 MB of 6-bit text.
std::string MakeBigMetaData() {
  IuxAssembly* p = nullptr;
  CreateAssemblyPackage(&p);
  p->SetIdentity(u"Big");
  // Three bytes become four characters of 6-bit text, so these 3,145,728 bytes yield an attribute
  // of 4,194,304 characters.
  std::vector<uint8_t> meta(3u << 20);
  uint32_t seed = 7;
  for (uint8_t& b : meta) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  p->SetCustomMetaData(meta.data(), static_cast<uint32_t>(meta.size()));
  qo::vok::Vector<IuxAssembly*> packages;
  packages.push_back(p);
  qo::vok::MemBufferOutputBuffer out(0);
  qo::deploy::WritePackagesToXML(u"Target", packages, 2, out);
  p->Release();
  return std::string(reinterpret_cast<const char*>(out.buffer().data()), out.buffer().size());
}

// Each document is built on the first request for it and kept until exit, so a filtered run builds
// only what it needs. The benchmarks fetch it before their timed loop, which keeps the generation
// out of the figures. Any index other than 0 or 1 gives the metadata document.
const std::string& Document(int which) {
  if (which == 0) {
    static const std::string small = MakeRegistry(1000);
    return small;
  }
  if (which == 1) {
    static const std::string large = MakeRegistry(100000);
    return large;
  }
  static const std::string big = MakeBigMetaData();
  return big;
}

// Indexed by the same number as Document, so the order here has to match the branches there.
const char* const kNames[] = {"1e3_assemblies", "1e5_assemblies", "4MB_metadata"};

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}

void ExpatSingleBuffer(benchmark::State& state, int which) {
  const std::string& text = Document(which);
  for (auto _ : state) {
    // A parser handles one document, so each iteration creates and frees its own, and both are
    // part of the floor being measured.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, NoStart, NoEnd);
    // The last argument marks the final chunk, which makes Expat report an incomplete document as
    // an error. The length parameter is an int, so a document must stay below 2 GiB.
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK) state.SkipWithError("Expat refused the document");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

// Times one full read per iteration under the given feed options. Releasing the packages is left
// out of the time, as it is in PackagesOnly, so the two figures can be set side by side.
void Reader(benchmark::State& state, int which, XMLAssemblyParser::FeedOptions options) {
  const std::string& text = Document(which);
  XMLAssemblyParser::FeedStats stats;
  for (auto _ : state) {
    qo::vok::Vector<IuxAssembly*> packages;
    WString name;
    const HRESULT hr = XMLAssemblyParser::ParseMasterRegistry(
        text.data(), static_cast<int32_t>(text.size()), &packages, &name, options, &stats);
    state.PauseTiming();
    if (hr != S_OK) state.SkipWithError("the reader refused the document");
    for (IuxAssembly* p : packages) p->Release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["xml_parse_calls"] = stats.calls;
  state.counters["largest_chunk"] = stats.largestChunk;
  // The label tells which chunking the reader reports having used, not which one was asked for,
  // since it may fall back to another.
  const XMLAssemblyParser::Chunking used = stats.chunking;
  state.SetLabel(used == XMLAssemblyParser::Chunking::kFixed     ? "fixed 2 KiB chunks"
                 : used == XMLAssemblyParser::Chunking::kGrowing ? "growing chunks"
                                                                 : "one call");
}

// The packages alone, made from wide text already at hand: what any reader
// that hands out packages pays beside Expat.
void PackagesOnly(benchmark::State& state, int which) {
  // Works in two phases: one untimed parse whose packages are taken apart into plain copies, then
  // a timed loop that builds packages from those copies with no XML involved.
  qo::vok::Vector<IuxAssembly*> read;
  WString name;
  const std::string& text = Document(which);
  XMLAssemblyParser::ParseMasterRegistry(text.data(), static_cast<int32_t>(text.size()), &read,
                                         &name);
  struct Copy {
    // Holds identity, name, owner, signature, version and destination path in that order. The
    // timed loop reads them back by index 0 to 5, so the getters and the setters must be changed
    // together.
    std::vector<WString> strings;
    GUID handler;
    std::vector<uint8_t> meta;
    std::vector<WString> dependencies;
  };
  std::vector<Copy> copies;
  for (IuxAssembly* p : read) {
    Copy c;
    qo::vok::WChar* s = nullptr;
    // The getters hand over strings that the caller frees with FreeWideString, whereas the
    // metadata buffer and the array of dependencies below go to std::free.
    p->GetIdentity(&s); c.strings.push_back(WString(s)); FreeWideString(s);
    p->GetName(&s); c.strings.push_back(WString(s)); FreeWideString(s);
    p->GetOwner(&s); c.strings.push_back(WString(s)); FreeWideString(s);
    p->GetSignature(&s); c.strings.push_back(WString(s)); FreeWideString(s);
    p->GetVersion(&s); c.strings.push_back(WString(s)); FreeWideString(s);
    p->GetDestinationPath(&s); c.strings.push_back(WString(s)); FreeWideString(s);
    p->GetHandlerId(&c.handler);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    p->GetCustomMetaData(&data, &size);
    c.meta.assign(data, data + size);
    std::free(data);
    qo::vok::WChar** list = nullptr;
    uint32_t count = 0;
    p->GetDependencies(&list, &count);
    // Each name is freed on its own here; the array that held the pointers is a separate block,
    // freed after the loop.
    for (uint32_t i = 0; i < count; ++i) { c.dependencies.push_back(WString(list[i])); FreeWideString(list[i]); }
    std::free(list);
    copies.push_back(c);
    p->Release();
  }
  for (auto _ : state) {
    qo::vok::Vector<IuxAssembly*> packages;
    for (const Copy& c : copies) {
      IuxAssembly* p = nullptr;
      CreateAssemblyPackage(&p);
      p->SetIdentity(c.strings[0].c_str());
      p->SetHandlerId(c.handler);
      p->SetName(c.strings[1].c_str());
      p->SetOwner(c.strings[2].c_str());
      p->SetSignature(c.strings[3].c_str());
      p->SetVersion(c.strings[4].c_str());
      p->SetDestinationPath(c.strings[5].c_str());
      p->SetCustomMetaData(c.meta.data(), static_cast<uint32_t>(c.meta.size()));
      for (const WString& d : c.dependencies) p->AddDependency(d.c_str());
      packages.push_back(p);
    }
    // Teardown is kept off the clock, so only creation, the setters and the growth of the vector
    // are counted.
    state.PauseTiming();
    for (IuxAssembly* p : packages) p->Release();
    state.ResumeTiming();
  }
}

// The reader and the single-buffer Expat parse of the same bytes, taken in
// turn in each iteration so that both see the same machine: the counter
// "reader_over_expat" is the figure to hold at 1.5 or less.
void ReaderOverExpat(benchmark::State& state, int which) {
  // Timing is done by hand because the framework knows one time per iteration and two are needed
  // here. The sums stay in timestamp ticks, which cancel out in the ratio.
  const std::string& text = Document(which);
  double expat = 0;
  double reader = 0;
  for (auto _ : state) {
    uint64_t start = qoTimestamp64();
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, NoStart, NoEnd);
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
    XML_ParserFree(parser);
    // One reading ends the Expat share and starts the reader's, so nothing falls between them.
    // Freeing the parser counts towards Expat.
    const uint64_t between = qoTimestamp64();
    qo::vok::Vector<IuxAssembly*> packages;
    WString name;
    const HRESULT hr = XMLAssemblyParser::ParseMasterRegistry(
        text.data(), static_cast<int32_t>(text.size()), &packages, &name);
    const uint64_t end = qoTimestamp64();
    if (status != XML_STATUS_OK || hr != S_OK) state.SkipWithError("a parse failed");
    expat += static_cast<double>(between - start);
    reader += static_cast<double>(end - between);
    // SetIterationTime expects seconds, hence the division by the tick frequency. It covers both
    // parses and serves the framework in deciding how many iterations to run.
    state.SetIterationTime(static_cast<double>(end - start) / static_cast<double>(qoTimestampFreq()));
    // This happens after the last timestamp, so it is outside both sums and needs no pausing of
    // the clock.
    for (IuxAssembly* p : packages) p->Release();
  }
  // Ticks per millisecond times the iterations, so dividing a sum by it gives the mean in
  // milliseconds. At 1,000,000 ticks per second and 4 iterations it is 4000, and a sum of 200,000
  // ticks becomes 50 ms.
  const double perMs = static_cast<double>(qoTimestampFreq()) / 1000.0 *
                       static_cast<double>(state.iterations());
  state.counters["expat_ms"] = expat / perMs;
  state.counters["reader_ms"] = reader / perMs;
  // A ratio of the sums, not a mean of ratios, so one disturbed short iteration weighs little.
  state.counters["reader_over_expat"] = reader / expat;
}

// Cases are registered at run time because their names and options are combined from the document
// index; this must happen before the benchmarks are run.
void Register() {
  // The ratio is taken for the two registries only; the metadata document, index 2, appears just
  // in the separate cases below.
  for (int which = 0; which < 2; ++which) {
    benchmark::RegisterBenchmark(("reader_over_expat/" + std::string(kNames[which])).c_str(),
                                 ReaderOverExpat, which)
        ->UseManualTime()
        ->MinTime(2)
        ->Unit(benchmark::kMillisecond);
  }
  for (int which = 0; which < 3; ++which) {
    const std::string n = kNames[which];
    benchmark::RegisterBenchmark(("expat_single_buffer/" + n).c_str(), ExpatSingleBuffer, which)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("packages_only/" + n).c_str(), PackagesOnly, which)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reader/" + n).c_str(), Reader, which,
                                 XMLAssemblyParser::FeedOptions())
        ->Unit(benchmark::kMillisecond);
    // Feeding everything in one call shows, against the plain reader case, what the chunked feed
    // itself costs.
    XMLAssemblyParser::FeedOptions single;
    single.chunking = XMLAssemblyParser::Chunking::kSingleBuffer;
    benchmark::RegisterBenchmark(("reader_single_buffer/" + n).c_str(), Reader, which, single)
        ->Unit(benchmark::kMillisecond);
    XMLAssemblyParser::FeedOptions growing;
    growing.chunking = XMLAssemblyParser::Chunking::kGrowing;
    growing.reparseDeferral = false;
    benchmark::RegisterBenchmark(("reader_no_deferral_growing/" + n).c_str(), Reader, which,
                                 growing)
        ->Unit(benchmark::kMillisecond);
    XMLAssemblyParser::FeedOptions fixed;
    fixed.chunking = XMLAssemblyParser::Chunking::kFixed;
    // Without deferral Expat rescans an unfinished token from its start whenever a chunk arrives.
    // An attribute of 4 MiB comes in about 2048 chunks of 2 KiB, so roughly 2048 * 2048 / 2
    // chunks, or 4 GiB, are scanned in total.
    fixed.reparseDeferral = false;
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
        ("reader_no_deferral_fixed/" + n).c_str(), Reader, which, fixed);
    b->Unit(benchmark::kMillisecond);
    if (which == 2) b->Iterations(2);  // seconds each
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever remains is a mistake, and the
  // program ends before any document is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Context entries are printed in the header of the report, so they have to be added before the
  // run starts.
  benchmark::AddCustomContext("expat", XML_ExpatVersion());
  benchmark::AddCustomContext("expat_defers_reparse",
                              XMLAssemblyParser::ExpatDefersReparse() ? "yes" : "no");
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
