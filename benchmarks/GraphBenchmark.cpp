// The dependency graph at registry sizes: building it from packages as the
// endpoint does, listing it bottom-up (deployment order) and top-down
// (undeployment order), and stacked diamonds, where a walk of every path
// would never end. A plain topological sort of the same graph over integer
// ids is the yardstick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ratios.h"
#include "qo/deploy/endpoint/host/AssemblyNode.h"
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/GraphVisitors.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

namespace {

using qo::vok::WChar;
using qo::vok::WString;

WString IdentityOf(uint32_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "Assembly.%06u", static_cast<unsigned>(i));
  WString id;
  for (const char* c = text; *c != 0; ++c) {
    const WChar unit = static_cast<WChar>(static_cast<unsigned char>(*c));
    id.append(&unit, 1);
  }
  return id;
}

// n packages, each depending on up to three distinct earlier ones picked at
// random (the same on every run).
std::vector<IuxAssembly*> MakePackages(uint32_t n) {
  std::vector<IuxAssembly*> packages;
  uint32_t seed = 2024;
  for (uint32_t i = 0; i < n; ++i) {
    IuxAssembly* p = nullptr;
    CreateAssemblyPackage(&p);
    p->SetIdentity(IdentityOf(i).c_str());
    for (int d = 0; d < 3 && i > 0; ++d) {
      seed = seed * 1103515245u + 12345u;
      p->AddDependency(IdentityOf((seed >> 8) % i).c_str());  // a repeat is S_FALSE
    }
    packages.push_back(p);
  }
  return packages;
}

void ReleaseAll(std::vector<IuxAssembly*>& packages) {
  for (IuxAssembly* p : packages) p->Release();
  packages.clear();
}

void ReleaseList(qo::vok::Vector<AssemblyNode*>& list) {
  for (AssemblyNode* node : list) node->Release();
  list.clear();
}

// An endpoint that is handed its deployed map and rebuilds the graph from
// it, as a lock or a restore does.
class Rebuilder : public CAssemblyHostNetworkEndPoint {
 public:
  using CAssemblyHostNetworkEndPoint::FileNodes;
  using CAssemblyHostNetworkEndPoint::m_deployed;
  using CAssemblyHostNetworkEndPoint::m_root;
  using CAssemblyHostNetworkEndPoint::RebuildGraph;

  static Rebuilder* New() {
    CQOComObject<Rebuilder>* p = nullptr;
    if (CQOComObject<Rebuilder>::CreateInstance(&p) != S_OK) return nullptr;
    p->AddRef();
    if (p->Initialize(u"Rig", u"127.0.0.1") != S_OK) {
      p->Release();
      return nullptr;
    }
    return p;
  }
};

// An endpoint whose deployed map holds a node per package, filed and linked
// as a lock files and links them; null when that fails.
Rebuilder* RebuiltEndPoint(const std::vector<IuxAssembly*>& packages) {
  Rebuilder* ep = Rebuilder::New();
  if (ep == nullptr) return nullptr;
  if (Rebuilder::FileNodes(packages.data(), packages.size(), ep->m_deployed) != S_OK ||
      ep->RebuildGraph() != S_OK) {
    ep->Release();
    return nullptr;
  }
  return ep;
}

// A node per package and the links: what a lock costs beyond reading the
// registry. The teardown is timed apart.
void BM_BuildGraph(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<IuxAssembly*> packages = MakePackages(n);
  for (auto _ : state) {
    Rebuilder* ep = RebuiltEndPoint(packages);
    if (ep == nullptr) {
      state.SkipWithError("rebuild failed");
      break;
    }
    state.PauseTiming();
    ep->Release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  ReleaseAll(packages);
}

// The endpoint's release of such a graph: untying the links, freeing every
// node.
void BM_ReleaseGraph(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<IuxAssembly*> packages = MakePackages(n);
  for (auto _ : state) {
    state.PauseTiming();
    Rebuilder* ep = RebuiltEndPoint(packages);
    state.ResumeTiming();
    if (ep == nullptr) {
      state.SkipWithError("rebuild failed");
      break;
    }
    ep->Release();
  }
  state.SetItemsProcessed(state.iterations() * n);
  ReleaseAll(packages);
}

// Kahn's sort of the same graph: integer ids, the dependencies of each as a
// vector, dependents first.
void BM_KahnSort(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<IuxAssembly*> packages = MakePackages(n);
  std::map<std::u16string, uint32_t> ids;
  for (uint32_t i = 0; i < n; ++i) ids[IdentityOf(i).c_str()] = i;
  std::vector<std::vector<uint32_t>> dependencies(n);
  for (uint32_t i = 0; i < n; ++i) {
    WChar** list = nullptr;
    uint32_t count = 0;
    packages[i]->GetDependencies(&list, &count);
    for (uint32_t d = 0; d < count; ++d) {
      dependencies[i].push_back(ids[list[d]]);
      FreeWideString(list[d]);
    }
    std::free(list);
  }
  for (auto _ : state) {
    std::vector<uint32_t> dependents(n, 0);
    for (const std::vector<uint32_t>& of : dependencies) {
      for (uint32_t d : of) ++dependents[d];
    }
    std::vector<uint32_t> order;
    order.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      if (dependents[i] == 0) order.push_back(i);
    }
    for (size_t at = 0; at < order.size(); ++at) {
      for (uint32_t d : dependencies[order[at]]) {
        if (--dependents[d] == 0) order.push_back(d);
      }
    }
    if (order.size() != n) state.SkipWithError("not every node sorted");
    benchmark::DoNotOptimize(order.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  ReleaseAll(packages);
}

AssemblyGraphToList* NewDeployVisitor() { return new AssemblyGraphToList(); }
// As the endpoint makes it: its links agree by construction.
TopDownGraphToListVisitor* NewUndeployVisitor() {
  return new TopDownGraphToListVisitor(GraphLinks::kBothSides);
}
// As for a graph of unknown links, checked on every walk.
TopDownGraphToListVisitor* NewCheckedUndeployVisitor() {
  return new TopDownGraphToListVisitor(GraphLinks::kChecked);
}

template <class Visitor, Visitor* (*kNew)(), bool kTopDown>
void BM_List(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<IuxAssembly*> packages = MakePackages(n);
  if (Rebuilder* ep = RebuiltEndPoint(packages)) {
    qo::vok::Vector<AssemblyNode*> list;
    for (auto _ : state) {
      const std::unique_ptr<Visitor> visitor(kNew());
      if (kTopDown) {
        ep->m_root->AcceptTopDown(visitor.get());
      } else {
        ep->m_root->AcceptBottomUp(visitor.get());
      }
      visitor->GetList(list);
      if (list.size() != n + 1) state.SkipWithError("not every node listed");
      ReleaseList(list);
    }
    ep->Release();
  } else {
    state.SkipWithError("rebuild failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
  ReleaseAll(packages);
}

void BM_DeployList(benchmark::State& state) {
  BM_List<AssemblyGraphToList, NewDeployVisitor, false>(state);
}
void BM_UndeployList(benchmark::State& state) {
  BM_List<TopDownGraphToListVisitor, NewUndeployVisitor, true>(state);
}
void BM_UndeployListChecked(benchmark::State& state) {
  BM_List<TopDownGraphToListVisitor, NewCheckedUndeployVisitor, true>(state);
}

// R depends on A1 and B1, both on D1, which depends on A2 and B2, ... : a node
// at level k lies on 2^k paths.
void BM_StackedDiamonds(benchmark::State& state) {
  const uint32_t levels = static_cast<uint32_t>(state.range(0));
  std::vector<IuxAssembly*> packages;
  WString top(u"R");
  for (uint32_t level = 1; level <= levels; ++level) {
    const WString a = WString(u"A") + IdentityOf(level);
    const WString b = WString(u"B") + IdentityOf(level);
    const WString d = WString(u"D") + IdentityOf(level);
    IuxAssembly* p[3] = {};
    for (IuxAssembly*& q : p) CreateAssemblyPackage(&q);
    p[0]->SetIdentity(a.c_str());
    p[0]->AddDependency(d.c_str());
    p[1]->SetIdentity(b.c_str());
    p[1]->AddDependency(d.c_str());
    p[2]->SetIdentity(d.c_str());
    packages.insert(packages.end(), p, p + 3);
  }
  if (Rebuilder* ep = RebuiltEndPoint(packages)) {
    qo::vok::Vector<AssemblyNode*> list;
    for (auto _ : state) {
      {
        AssemblyGraphToList deploy;
        ep->m_root->AcceptBottomUp(&deploy);
        deploy.GetList(list);
      }
      {
        TopDownGraphToListVisitor undeploy(GraphLinks::kBothSides);
        ep->m_root->AcceptTopDown(&undeploy);
        undeploy.GetList(list);
      }
      if (list.size() != 2 * (3 * levels + 1)) state.SkipWithError("not every node listed");
      ReleaseList(list);
    }
    ep->Release();
  } else {
    state.SkipWithError("rebuild failed");
  }
  ReleaseAll(packages);
}

}  // namespace

BENCHMARK(BM_KahnSort)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildGraph)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleaseGraph)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeployList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndeployList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndeployListChecked)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackedDiamonds)->Arg(30)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv, [](const bench::RatioReporter& reporter) {
    reporter.PrintRatio("BM_BuildGraph/100000", "BM_KahnSort/100000", 20);
    reporter.PrintRatio("BM_DeployList/100000", "BM_KahnSort/100000", 10);
    reporter.PrintRatio("BM_UndeployList/100000", "BM_KahnSort/100000", 10);
  });
}
