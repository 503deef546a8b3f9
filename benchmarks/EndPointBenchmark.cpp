// Locking the network endpoint over the fake target of the endpoint tests (no
// network): a registry of assemblies that form one dependency chain, beside
// one of as many assemblies that depend on nothing. Reading the registry
// costs the same in both; the difference is what linking a deep chain costs.
#include <benchmark/benchmark.h>

#include <string>

#include "FakeHostProtocol.h"
#include "Ratios.h"
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/QOComObject.h"

namespace {

std::string Identity(int i) { return "Assembly." + std::to_string(i); }

// n assemblies; with chain, each depends on the one before it.
std::string Registry(int n, bool chain) {
  std::string entries;
  for (int i = 0; i < n; ++i) {
    entries += "<Assembly Identity=\"" + Identity(i) +
               "\" HandlerID=\"{11111111-2222-3333-4444-555555555555}\"";
    if (chain && i > 0) {
      entries += "><Dependency Identity=\"" + Identity(i - 1) + "\" /></Assembly>";
    } else {
      entries += " />";
    }
  }
  return fake_protocol::FakeTarget::RegistryOf(entries);
}

void Lock(benchmark::State& state, bool chain) {
  const int n = static_cast<int>(state.range(0));
  fake_protocol::ControllerRoot root;
  fake_protocol::Seam seam;
  fake_protocol::FakeTarget target{seam};
  target.registry = Registry(n, chain);
  for (auto _ : state) {
    CQOComObject<CAssemblyHostNetworkEndPoint>* ep = nullptr;
    if (CQOComObject<CAssemblyHostNetworkEndPoint>::CreateInstance(&ep) != S_OK) {
      state.SkipWithError("no endpoint");
      break;
    }
    ep->AddRef();
    if (ep->Initialize(u"Rig", u"10.0.0.2") != S_OK || ep->LockTarget() != S_OK) {
      state.SkipWithError("lock failed");
    }
    ep->UnlockTarget();
    ep->Release();
    seam.sent.clear();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LockFlat(benchmark::State& state) { Lock(state, false); }
void BM_LockChain(benchmark::State& state) { Lock(state, true); }

}  // namespace

BENCHMARK(BM_LockFlat)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockChain)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv, [](const bench::RatioReporter& reporter) {
    reporter.PrintRatio("BM_LockChain/20000", "BM_LockFlat/20000", 2);
  });
}
