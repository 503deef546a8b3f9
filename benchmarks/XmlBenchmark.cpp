// Master registries at target sizes: writing one from packages, and a plain
// Expat parse of the same bytes beside it (no handlers), so that the ratio
// shows how the writer compares with the reading the registry gets.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

namespace {

using qo::vok::WChar;
using qo::vok::WString;

// Formats one number into ASCII text and widens it unit by unit. The buffer takes 63 characters
// and the terminator; snprintf cuts longer output.
WString Text(const char* format, uint32_t i) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(i));
  WString s;
  for (const char* c = text; *c != 0; ++c) {
    const WChar unit = static_cast<WChar>(static_cast<unsigned char>(*c));
    s.append(&unit, 1);
  }
  return s;
}

// n packages filled as deployed assemblies are: every text field, a handler,
// up to three dependencies on earlier ones and 24 bytes of metadata.
std::vector<IuxAssembly*> MakePackages(uint32_t n) {
  std::vector<IuxAssembly*> packages;
  // A fixed seed gives the same dependency graph on each run, so timings of different runs compare
  // equal work.
  uint32_t seed = 2024;
  for (uint32_t i = 0; i < n; ++i) {
    IuxAssembly* p = nullptr;
    CreateAssemblyPackage(&p);
    p->SetIdentity(Text("Vendor.Product.Assembly.%06u", i).c_str());
    p->SetName(Text("Assembly %u", i).c_str());
    p->SetOwner(u"Controller & Drives");
    // The product wraps modulo 2^32. The multiplier is odd, so different i give different
    // signatures; i = 1 gives 9E3779B1.
    p->SetSignature(Text("SIG-%08X-7F3A-44C1-9E2B", i * 2654435761u).c_str());
    p->SetVersion(Text("4.2.%u", i % 100).c_str());
    p->SetDestinationPath(Text("/c/qo-rt/assemblies/a%06u", i).c_str());
    p->SetHandlerId(
        {0x1B4E28BA + i, 0x2FA1, 0x11D2, {0x88, 0x3F, 0xB9, 0xA7, 0x61, 0xBD, 0xE3, 0xFB}});
    // The test on i also keeps the modulo below from dividing by zero. Package 0 gets no
    // dependency; package 1 can only name package 0, and does so three times. Later packages may
    // repeat a name too.
    for (int d = 0; d < 3 && i > 0; ++d) {
      // A linear congruential step with unsigned wraparound. The shift by 8 drops the low bits,
      // which repeat after short periods in such a generator.
      seed = seed * 1103515245u + 12345u;
      p->AddDependency(Text("Vendor.Product.Assembly.%06u", (seed >> 8) % i).c_str());
    }
    uint8_t meta[24];
    // The cast keeps the low 8 bits: i = 1, k = 2 gives 31 + 14 = 45, and larger sums wrap.
    for (uint32_t k = 0; k < sizeof meta; ++k) meta[k] = static_cast<uint8_t>(i * 31 + k * 7);
    p->SetCustomMetaData(meta, sizeof meta);
    packages.push_back(p);
  }
  return packages;
}

// Owns one reference to each package and holds the pointers twice: packages_ as the plain array
// the export takes, assemblies_ as the vector the writer takes. Both have the same order.
class Registry {
 public:
  // shuffled: the array in an order unrelated to the identities.
  explicit Registry(uint32_t n, bool shuffled = false) : packages_(MakePackages(n)) {
    if (shuffled) {
      uint32_t seed = 7;
      // A Fisher-Yates shuffle from the end: slot i - 1 swaps with one of the slots 0 to i - 1. It
      // has to run before assemblies_ is filled, or the two containers would differ in order.
      for (uint32_t i = n; i > 1; --i) {
        seed = seed * 1103515245u + 12345u;
        std::swap(packages_[i - 1], packages_[(seed >> 8) % i]);
      }
    }
    for (IuxAssembly* p : packages_) assemblies_.push_back(p);
  }
  ~Registry() {
    for (IuxAssembly* p : packages_) p->Release();
  }
  // A copy would release the same references a second time in its destructor.
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  HRESULT Write(qo::vok::IOutputBuffer& out) const {
    return qo::deploy::WritePackagesToXML(WString(u"Target"), assemblies_, 1, out);
  }
  IuxAssembly** array() { return packages_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(packages_.size()); }

 private:
  std::vector<IuxAssembly*> packages_;
  qo::vok::Vector<IuxAssembly*> assemblies_;
};

void WriteMasterRegistry(benchmark::State& state, bool shuffled) {
  // Building the packages stays outside the timed loop.
  Registry registry(static_cast<uint32_t>(state.range(0)), shuffled);
  uint64_t bytes = 0;
  for (auto _ : state) {
    // A fresh buffer in each pass, so the growth from 1024 bytes to the full size is part of the
    // measured time.
    qo::vok::MemBufferOutputBuffer out(1024);
    if (registry.Write(out) != S_OK) state.SkipWithError("write failed");
    bytes = out.buffer().size();
    benchmark::DoNotOptimize(out.buffer().data());
  }
  // Each pass writes the same packages, so the size from the last pass holds for them all.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["xml_bytes"] = static_cast<double>(bytes);
}

void BM_WriteMasterRegistry(benchmark::State& state) { WriteMasterRegistry(state, false); }
void BM_WriteMasterRegistryShuffled(benchmark::State& state) { WriteMasterRegistry(state, true); }

// As the endpoint writes it: from its map of deployed nodes.
void BM_WriteGraphToXML(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  Registry registry(n);
  AssemblyNodeMap nodes;
  for (uint32_t i = 0; i < n; ++i) {
    IUnknown* unknown = nullptr;
    AssemblyNode::Create(registry.array()[i], &unknown);
    // Create hands the node out as IUnknown; the cast relies on the object being an AssemblyNode.
    AssemblyNode* node = static_cast<AssemblyNode*>(unknown);
    // MakePackages numbers the identities, so no two nodes compete for a key.
    nodes.emplace(node->IdentityRef(), node);
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    qo::vok::MemBufferOutputBuffer out(1024);
    if (qo::deploy::WriteGraphToXML(WString(u"Target"), nodes, 1, out) != S_OK) {
      state.SkipWithError("write failed");
    }
    bytes = out.buffer().size();
    benchmark::DoNotOptimize(out.buffer().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  // The nodes are released by hand here, before the registry's destructor releases the packages
  // they were made from.
  for (auto& entry : nodes) entry.second->Release();
}

// The export, with its conversion into a caller-owned wide string.
void BM_WriteAssemblyPackagesToXML(benchmark::State& state) {
  Registry registry(static_cast<uint32_t>(state.range(0)));
  qo::vok::MemBufferOutputBuffer sized(1024);
  // One untimed write to learn the size, since the export returns no length. The throughput is
  // therefore counted in the writer's bytes, not in those of the wide string.
  registry.Write(sized);
  const uint64_t bytes = sized.buffer().size();
  for (auto _ : state) {
    WChar* xml = nullptr;
    if (WriteAssemblyPackagesToXML(registry.array(), registry.size(), u"Target", &xml) != S_OK) {
      state.SkipWithError("export failed");
    }
    benchmark::DoNotOptimize(xml);
    // Freeing happens inside the loop, so its cost is counted with the export's.
    FreeWideString(xml);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ExpatParseMasterRegistry(benchmark::State& state) {
  // Declared outside the block so that the bytes outlive the registry, which is gone before
  // parsing starts.
  qo::vok::AutoBuffer xml;
  {
    Registry registry(static_cast<uint32_t>(state.range(0)));
    qo::vok::MemBufferOutputBuffer out(1024);
    registry.Write(out);
    xml = out.buffer();
  }
  const char* data = reinterpret_cast<const char*>(xml.data());
  const int size = static_cast<int>(xml.size());
  for (auto _ : state) {
    // An Expat parser that has finished a document needs a reset before the next, so each pass
    // makes its own. Creating and freeing it are timed too.
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The final argument 1 marks this as the last piece, so Expat also reports a document that
    // ends too early.
    if (XML_Parse(parser, data, size, 1) != XML_STATUS_OK) state.SkipWithError("parse failed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["xml_bytes"] = static_cast<double>(size);
}

}  // namespace

// Each Arg is a package count and reaches the function as state.range(0).
BENCHMARK(BM_WriteMasterRegistry)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMasterRegistryShuffled)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteGraphToXML)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatParseMasterRegistry)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAssemblyPackagesToXML)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
