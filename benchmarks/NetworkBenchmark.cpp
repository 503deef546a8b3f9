// Deployment over TCP to the target program on loopback: the latency of one
// item against the request writer's polling period, a transaction of 1,000
// small items, and a 32 MiB resource against a plain TCP copy of the same
// bytes over loopback, measured in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/TargetProcess.h"
#include "vexo/vexo_host_end.h"

namespace {

const GUID kHandler = {0x5A5A0001, 0x0002, 0x0003, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
// The writer's polling task runs every 10 ticks of 1 ms.
const double kPollingPeriodMs = 10.0;
// Both the large item and the plain TCP copy move this many bytes, so their times compare
// directly. The reporter turns times into MiB/s with a literal 32.0, which must change along with
// this value.
const size_t kLargeResource = 32u * 1024u * 1024u;

// Each byte becomes one UTF-16 unit with no decoding, so this holds for ASCII text only, which is
// all that the identities here contain.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The caller owns the returned reference and must Release it. A failed creation aborts the whole
// run, so no caller checks for null.
IuxAssembly* Package(const std::string& identity, const std::string& resource) {
  IuxAssembly* p = nullptr;
  if (CreateAssemblyPackage(&p) != S_OK) std::abort();
  p->SetIdentity(Wide(identity).c_str());
  p->SetName(Wide(identity).c_str());
  p->SetVersion(u"1.0");
  p->SetSignature(u"sig");
  p->SetHandlerId(kHandler);
  p->SetResource(reinterpret_cast<const uint8_t*>(resource.data()),
                 static_cast<uint32_t>(resource.size()));
  return p;
}

// One target for the whole run.
struct Target {
  Target() : process(root, root.at("state")) {
    root.sendTimeout(120);
    if (!process.start()) std::abort();
  }
  // Declared before process because members are built in declaration order and the constructor of
  // process takes root and a path from it.
  e2e::ControllerRoot root;
  e2e::TargetProcess process;
};
// The target starts on the first call, so a run filtered to other cases does not pay for it while
// they are measured. The object is never deleted, so no destructor runs at exit and main has to
// stop the process itself.
Target& TheTarget() {
  static Target* target = new Target;
  return *target;
}

IuxAssemblySender* Sender() {
  // Called only for its effect: the target must be running before Connect. The caller of Sender
  // then owes a Disconnect followed by a Release.
  TheTarget();
  IuxAssemblySender* sender = nullptr;
  if (CreateAssemblyPackageSender("127.0.0.1", &sender) != S_OK || sender->Connect(GUID{}) != S_OK) {
    std::abort();
  }
  return sender;
}

// One blocking round trip. The reply buffer is ours to free; it starts as null, so the free below
// is harmless when no reply was handed back.
void Send(benchmark::State& state, IuxAssemblySender* sender, IuxAssembly* package) {
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  int32_t status = 0;
  if (sender->BlockingSend(package, 0, GUID{}, &reply, &length, &status) != S_OK) {
    state.SkipWithError("the item failed");
  }
  std::free(reply);
}

void BM_OneItemLatency(benchmark::State& state) {
  IuxAssemblySender* sender = Sender();
  IuxAssembly* package = Package("bench.latency", "a small resource");
  for (auto _ : state) Send(state, sender, package);
  package->Release();
  sender->Disconnect();
  sender->Release();
}
// The wait is spent largely outside this thread, so CPU time would say little; real time is also
// what the reporter reads.
BENCHMARK(BM_OneItemLatency)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// The timed part is the whole session: creating the endpoint, locking, building and queueing the
// packages, the transaction and the unlock.
void BM_ThousandItemsInOneTransaction(benchmark::State& state) {
  TheTarget();
  for (auto _ : state) {
    IuxAssemblyHostEndPoint2* e = nullptr;
    if (CreateAssemblyHostEndPoint2(u"Rig", 0, u"127.0.0.1", &e) != S_OK || e->LockTarget() != S_OK) {
      state.SkipWithError("no lock");
      break;
    }
    for (int i = 0; i < 1000; ++i) {
      IuxAssembly* p = Package("bench.item." + std::to_string(i), "small");
      e->AddItemToDeploy(p, VEXO_DEPLOY_STATE_DEPLOY);
      p->Release();
    }
    uint32_t count = 0;
    int32_t status = 0;
    e->BeginDeployTransaction(&count, &status);
    // Anything but S_OK ends the loop, whether the items ran out or one failed; the result of
    // EndDeployTransaction then decides if the case is reported as failed.
    for (;;) {
      _currentItemStatus item;
      VEXO_WCHAR* name = nullptr;
      const HRESULT hr = e->DeployNextItem(&item, &name, &status);
      // The heap block begins four bytes before the characters, so that address goes to free. This
      // comes before the test of hr so that a name returned by the last call is freed too.
      if (name != nullptr) std::free(reinterpret_cast<char*>(name) - 4);
      if (hr != S_OK) break;
    }
    if (e->EndDeployTransaction(&status) != S_OK) state.SkipWithError("commit failed");
    e->UnlockTarget();
    e->Release();
  }
}
BENCHMARK(BM_ThousandItemsInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_LargeResourceItem(benchmark::State& state) {
  IuxAssemblySender* sender = Sender();
  // Built ahead of the loop, so filling 32 MiB is not part of the measured time.
  IuxAssembly* package = Package("bench.large", std::string(kLargeResource, 'x'));
  for (auto _ : state) Send(state, sender, package);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeResource);
  package->Release();
  sender->Disconnect();
  sender->Release();
}
BENCHMARK(BM_LargeResourceItem)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same bytes through one plain TCP connection over loopback.
void BM_PlainTcpCopy(benchmark::State& state) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at;
  // Zeroing leaves the port at 0, which makes bind pick a free one; getsockname then writes the
  // chosen port back into the address that connect uses.
  std::memset(&at, 0, sizeof at);
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  const std::string bytes(kLargeResource, 'x');
  for (auto _ : state) {
    const int out = socket(AF_INET, SOCK_STREAM, 0);
    // Connecting before accept on the same thread does not deadlock: the kernel completes the
    // handshake for a listening socket and queues the connection.
    connect(out, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    const int in = accept(listener, nullptr, nullptr);
    // Receiving needs its own thread, because send blocks once the socket buffers are full and
    // nobody would be draining them.
    std::thread reader([in] {
      std::vector<char> buffer(256 * 1024);
      size_t total = 0;
      while (total < kLargeResource) {
        const ssize_t got = recv(in, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        total += static_cast<size_t>(got);
      }
    });
    size_t done = 0;
    while (done < bytes.size()) {
      // A send may take only part of what is offered, so the loop advances by the count returned
      // and gives up on 0 or an error.
      const ssize_t put = send(out, bytes.data() + done, bytes.size() - done, 0);
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    // Joining first makes the time cover the arrival of the bytes, not just their sending, and
    // keeps the socket open while the reader still uses it.
    reader.join();
    close(out);
    close(in);
  }
  close(listener);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeResource);
}
BENCHMARK(BM_PlainTcpCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The goals, from the figures of this run.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      // The adjusted time comes in the unit of the case. It is milliseconds only because the three
      // cases below are registered with kMillisecond.
      const double ms = run.GetAdjustedRealTime();
      // Matched as a prefix, since the reported name carries suffixes for the iteration count and
      // real time.
      if (name.find("BM_OneItemLatency") == 0) latencyMs_ = ms;
      if (name.find("BM_LargeResourceItem") == 0) largeMs_ = ms;
      if (name.find("BM_PlainTcpCopy") == 0) plainMs_ = ms;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (latencyMs_ > 0) {
      std::printf("one item: %.2f ms = %.2f polling periods (goal: at most 3)\n", latencyMs_,
                  latencyMs_ / kPollingPeriodMs);
    }
    if (largeMs_ > 0 && plainMs_ > 0) {
      // Throughput is the inverse of time, hence plain over large in the percentage: 80 ms for the
      // item and 40 ms for the copy give 400 and 800 MiB/s, or 50 %.
      std::printf("32 MiB item: %.1f MiB/s, plain TCP copy %.1f MiB/s: %.0f %% (goal: at least 25 %%)\n",
                  32.0 * 1000.0 / largeMs_, 32.0 * 1000.0 / plainMs_, 100.0 * plainMs_ / largeMs_);
    }
  }

 private:
  // Zero means that the case has not reported, for example when filtered out; Finalize then leaves
  // out the goals that need it.
  double latencyMs_ = 0, largeMs_ = 0, plainMs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  TheTarget().process.stop();
  benchmark::Shutdown();
  return 0;
}
