// A network deployment cut at each request message it sends: at message k
// the target program drops the connection, stays silent or spoils its
// answer. The call that was cut must report the failure of its step without
// waiting past the time-out, the endpoint's graph must still be its deployed
// map, the endpoint must let go cleanly, and the next lock must read the
// registry of before or after the transaction, whole, and deploy again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "TargetProcess.h"
#include "platform/orvel/XTCoreControl.h"
#include "platform/vxworks.h"
#include "qo/deploy/endpoint/host/NetworkProbe.h"
#include "qo/deploy/protocol/sender/OrvelDeploymentProtocol.h"
#include "qo/vok/ScopeGuard.h"
#include "vexo/vexo_host_end.h"

namespace e2e {
namespace {

using network_test::Probe;
using qo::deploy::protocol::sender::OrvelDeploymentProtocol;

// The exported calls of the scenario that send something.
enum class Call { kLock, kBegin, kItem, kEnd, kUndeployBegin, kUndeployItem, kUndeployEnd, kUnlock };

struct Message {
  const char* word;  // what the target's log calls it
  Call call;
  bool commit;
};

// Every request message of the scenario, numbered from 1 as the target
// counts them.
const Message kMessages[] = {
    {"connection", Call::kLock, false},
    {"lock", Call::kLock, false},
    {"query", Call::kLock, false},
    {"updated-signatures", Call::kLock, false},
    {"begin", Call::kBegin, false},
    {"update", Call::kItem, false},   // Base
    {"install", Call::kItem, false},  // Motion
    {"install", Call::kItem, false},  // Tool
    {"update", Call::kEnd, false},    // the master registry
    {"remove-updated-signatures", Call::kEnd, false},
    {"commit", Call::kEnd, true},
    {"begin", Call::kUndeployBegin, false},
    {"uninstall", Call::kUndeployItem, false},  // Tool
    {"uninstall", Call::kUndeployItem, false},  // Motion
    {"update", Call::kUndeployEnd, false},      // the master registry
    {"commit", Call::kUndeployEnd, true},
    {"unlock", Call::kUnlock, false},
};
const int kMessageCount = static_cast<int>(sizeof kMessages / sizeof kMessages[0]);

// What a lock reads for one identity: signature, dependencies in order, and
// the resource the target holds.
struct Entry {
  std::string signature;
  std::string dependencies;
  std::string resource;
  bool operator==(const Entry& o) const {
    return signature == o.signature && dependencies == o.dependencies && resource == o.resource;
  }
};
typedef std::map<std::string, Entry> Registry;

void PrintTo(const Entry& e, std::ostream* out) {
  *out << "sig=" << e.signature << " deps=[" << e.dependencies << "] " << e.resource.size() << " bytes";
}

// Before the scenario (Base as the target re-signed it), after its deploy
// transaction, and after its undeploy transaction.
const Registry kBefore = {{"Base", {"sig-target", "", "base 0"}}, {"Log", {"sig-0", "Base", "log 0"}}};
const Registry kDeployed = {{"Base", {"sig-1", "", "base 1"}},
                            {"Log", {"sig-0", "Base", "log 0"}},
                            {"Motion", {"sig-1", "Base", "motion 1"}},
                            {"Tool", {"sig-1", "Base Motion", "tool 1"}}};
const Registry kUndeployed = {{"Base", {"sig-1", "", "base 1"}}, {"Log", {"sig-0", "Base", "log 0"}}};

std::string Signatures(const Registry& r) {
  std::string out;
  for (const auto& e : r) out += e.first + "=" + e.second.signature + " ";
  return out;
}

std::string Signatures(const std::map<std::string, std::string>& m) {
  std::string out;
  for (const auto& e : m) out += e.first + "=" + e.second + " ";
  return out;
}

// The registry the target must hold after a cut at message k: a commit is
// carried out before its answer is spoilt.
const Registry& RegistryAfterCutAt(int k) {
  int commits = 0;
  for (int i = 0; i < k && i < kMessageCount; ++i) commits += kMessages[i].commit ? 1 : 0;
  return commits == 0 ? kBefore : commits == 1 ? kDeployed : kUndeployed;
}

// What the endpoint must hold after a failed step of this call.
const Registry& EndpointAfterFailed(Call call) {
  switch (call) {
    case Call::kBegin:
    case Call::kItem:
    case Call::kEnd: return kBefore;
    case Call::kUndeployBegin:
    case Call::kUndeployItem:
    case Call::kUndeployEnd: return kDeployed;
    default: return kUndeployed;
  }
}

enum class Mode { kDrop, kSilence, kShortDply, kWrongType, kBadStatus };

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kDrop: return "drop";
    case Mode::kSilence: return "silence";
    case Mode::kShortDply: return "short-dply";
    case Mode::kWrongType: return "wrong-type";
    case Mode::kBadStatus: return "bad-status";
  }
  return "?";
}

// The seconds a send may wait: short where the cut costs the whole wait.
unsigned SendTimeout(Mode m) { return m == Mode::kSilence ? 2 : 10; }

// The code the cut step reports. A status block that cannot be read ends the
// request it answers at once, as a failed connection.
HRESULT CutCode(Mode m) {
  switch (m) {
    case Mode::kDrop: return VEXO_E_CONNECTION;
    case Mode::kSilence: return VEXO_E_TIMEOUT;
    case Mode::kShortDply:
    case Mode::kWrongType: return VEXO_E_BAD_REPLY;
    case Mode::kBadStatus: return VEXO_E_CONNECTION;
  }
  return S_OK;
}

// A connection answer that is not a double is format version 1, no failure.
bool CutFails(int k, Mode m) { return !(k == 1 && (m == Mode::kShortDply || m == Mode::kWrongType)); }

double SecondsSince(uint32_t start) {
  return static_cast<double>(tickGet() - start) / static_cast<double>(sysClkRateGet());
}

// Repeats the call while it reports a connection that is being made again
// or a lock its gone holder still has, for at most 20 seconds of ticks.
HRESULT Soon(const std::function<HRESULT()>& call) {
  const uint32_t start = tickGet();
  HRESULT hr = call();
  while ((hr == VEXO_E_CONNECTION || hr == VEXO_E_BUSY) && SecondsSince(start) < 20) {
    taskDelay(10);
    hr = call();
  }
  return hr;
}

// The request messages of the target's latest run, by the first word of
// their log line.
std::vector<std::string> LoggedMessages(const std::string& log) {
  std::vector<std::string> words;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 13, "listening on ") == 0) words.clear();
    if (line.empty() || line[0] != '#') continue;
    std::istringstream fields(line);
    std::string number, conn, id, word;
    fields >> number >> conn >> id >> word;
    words.push_back(word);
  }
  return words;
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + " ";
  return out;
}

class NetworkCutFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    root_.sendTimeout(10);
    previousConnectTimeout_ = OrvelDeploymentProtocol::setConnectTimeout(
        qo::vok::RelTime(static_cast<qo::vok::i32>(30)));
  }
  void TearDown() override { OrvelDeploymentProtocol::setConnectTimeout(previousConnectTimeout_); }

  static Probe* NewEndpoint() { return Probe::New(u"Rig", u"127.0.0.1"); }

  // The state before the scenario, deployed by a target of its own.
  void Prepare() {
    TargetProcess target(root_, state(), {"--updated-signature", "Base=sig-target"});
    ASSERT_TRUE(target.start());
    Probe* e = NewEndpoint();
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(S_OK, e->LockTarget());
    Deploy(e, {Package("Base", {}, "base 0", "sig-0"), Package("Log", {"Base"}, "log 0", "sig-0")});
    EXPECT_EQ(S_OK, e->UnlockTarget());
    EXPECT_EQ(0u, e->Release());
    ASSERT_TRUE(target.stop()) << target.log();
  }

  // What a lock reads: the deployed map, and each resource from the target.
  static Registry ReadBack(Probe* e) {
    Registry r;
    IuxAssembly** all = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(S_OK, e->GetAllDeployedAssemblies(&all, &count));
    for (uint32_t i = 0; i < count; ++i) {
      VEXO_WCHAR* identity = nullptr;
      VEXO_WCHAR* signature = nullptr;
      VEXO_WCHAR** deps = nullptr;
      uint32_t depCount = 0;
      all[i]->GetIdentity(&identity);
      all[i]->GetSignature(&signature);
      all[i]->GetDependencies(&deps, &depCount);
      const std::string id = Take(identity);
      std::vector<std::string> names;
      for (uint32_t d = 0; d < depCount; ++d) names.push_back(Take(deps[d]));
      std::free(deps);
      std::sort(names.begin(), names.end());
      std::string joined;
      for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
      r[id] = Entry{Take(signature), joined, Uploaded(e, Wide(id).c_str())};
      all[i]->Release();
    }
    std::free(all);
    return r;
  }

  // A new endpoint locks, reads the registry, deploys once more and lets go.
  Registry LockReadAndDeploy() {
    Probe* e = NewEndpoint();
    if (e == nullptr) {
      ADD_FAILURE() << "no endpoint";
      return Registry();
    }
    Registry read;
    const HRESULT locked = Soon([&] { return e->LockTarget(); });
    EXPECT_EQ(S_OK, locked) << std::hex << locked;
    if (locked == S_OK) {
      read = ReadBack(e);
      EXPECT_EQ(e->RebuiltGraph(), e->Graph());
      Deploy(e, {Package("Extra", {"Base"}, "extra")});
      EXPECT_EQ("sig-1", Deployed(e)["Extra"]);
      EXPECT_EQ(e->RebuiltGraph(), e->Graph());
      EXPECT_EQ(S_OK, e->UnlockTarget());
    }
    EXPECT_EQ(0u, e->Release());
    return read;
  }

  std::string state() const { return root_.at("state"); }

  ControllerRoot root_;
  qo::vok::RelTime previousConnectTimeout_;
};

// ---------------------------------------------------------------------------
// The scenario

struct CutPoint {
  int k;  // 0: no cut
  Mode mode;
};

void PrintTo(const CutPoint& c, std::ostream* out) { *out << c.k << ":" << ModeName(c.mode); }

std::string CutPointName(const ::testing::TestParamInfo<CutPoint>& info) {
  std::string name = (info.param.k < 10 ? "m0" : "m") + std::to_string(info.param.k) + "_" +
                     kMessages[info.param.k - 1].word + "_" + ModeName(info.param.mode);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// The cut points that run when VEXO_CUT_SAMPLE is set (for slow hosts):
// every message once, the modes in turn.
bool InSample(const CutPoint& c) {
  static const std::set<std::pair<int, Mode>> sample = {
      {1, Mode::kBadStatus},   {2, Mode::kDrop},        {3, Mode::kShortDply},  {4, Mode::kDrop},
      {5, Mode::kSilence},     {6, Mode::kBadStatus},   {7, Mode::kWrongType},  {8, Mode::kShortDply},
      {9, Mode::kBadStatus},   {10, Mode::kWrongType},  {11, Mode::kDrop},      {12, Mode::kSilence},
      {13, Mode::kShortDply},  {14, Mode::kSilence},    {15, Mode::kDrop},      {16, Mode::kWrongType},
      {17, Mode::kSilence},
  };
  return sample.count({c.k, c.mode}) != 0;
}

// The scenario on one endpoint, stopped at the cut.
class Scenario {
 public:
  explicit Scenario(CutPoint cut) : cut_(cut) {}

  // Runs one exported call that sends messages first..last. Outside the
  // cut it must succeed; at the cut it must fail as its step does. False
  // when the scenario stops here.
  bool Step(Call call, int first, int last, const std::function<HRESULT(int32_t*)>& run) {
    int32_t status = 0;
    const uint32_t start = tickGet();
    const HRESULT hr = run(&status);
    const double seconds = SecondsSince(start);
    const int k = cut_.k;
    if (k < first || k > last || !CutFails(k, cut_.mode)) {
      EXPECT_EQ(S_OK, hr) << "messages " << first << "-" << last << ", status 0x" << std::hex << status;
      return hr == S_OK;
    }
    cutCall_ = call;
    cutHappened_ = true;
    // Items and begins report the target's failure as S_FALSE and status.
    const bool inStatus = call == Call::kBegin || call == Call::kItem || call == Call::kUndeployBegin ||
                          call == Call::kUndeployItem;
    if (inStatus) {
      EXPECT_EQ(S_FALSE, hr) << std::hex << hr;
    }
    const HRESULT code = inStatus ? status : hr;
    if (kMessages[k - 1].commit) {
      EXPECT_EQ(VEXO_E_COMMIT_FAILED, code) << std::hex << code;
    } else {
      EXPECT_EQ(CutCode(cut_.mode), code) << "code 0x" << std::hex << code;
    }
    // No hang past the time-out; a connect waits its own, set to 2 s too.
    const double limit = cut_.mode == Mode::kSilence ? SendTimeout(cut_.mode) + 3.0 : 5.0;
    EXPECT_LT(seconds, limit);
    return false;
  }

  // The endpoint holds the registry's assemblies, its graph built from them.
  static void Holds(Probe* e, const Registry& registry) {
    EXPECT_EQ(Signatures(registry), Signatures(Deployed(e)));
    EXPECT_EQ(e->RebuiltGraph(), e->Graph());
  }

  // One item per message, first..last.
  bool Items(Call call, int first, int last,
             const std::function<HRESULT(_currentItemStatus*, VEXO_WCHAR**, int32_t*)>& next) {
    for (int m = first; m <= last; ++m) {
      const bool done = Step(call, m, m, [&](int32_t* s) {
        _currentItemStatus item;
        VEXO_WCHAR* name = nullptr;
        const HRESULT hr = next(&item, &name, s);
        Take(name);
        return hr;
      });
      if (!done) return false;
    }
    return true;
  }

  // Up to the cut, or to the end.
  void Run(Probe* e) {
    if (!Step(Call::kLock, 1, 4, [&](int32_t*) { return e->LockTarget(); })) return;
    if (cut_.k == 1 && !CutFails(1, cut_.mode)) {
      EXPECT_EQ(1u, e->m_formatVersion);
    }
    Holds(e, kBefore);

    for (IuxAssembly* p : {Package("Tool", {"Motion", "Base"}, "tool 1"), Package("Motion", {"Base"}, "motion 1"),
                           Package("Base", {}, "base 1")}) {
      EXPECT_EQ(S_OK, AddToDeploy(e, p));
    }
    uint32_t count = 0;
    if (!Step(Call::kBegin, 5, 5, [&](int32_t* s) { return e->BeginDeployTransaction(&count, s); })) return;
    EXPECT_EQ(3u, count);
    if (!Items(Call::kItem, 6, 8, [&](_currentItemStatus* i, VEXO_WCHAR** n, int32_t* s) {
          return e->DeployNextItem(i, n, s);
        })) {
      return;
    }
    if (!Step(Call::kEnd, 9, 11, [&](int32_t* s) { return e->EndDeployTransaction(s); })) return;
    Holds(e, kDeployed);

    EXPECT_EQ(S_OK, e->AddItemToUndeploy(u"Tool", nullptr));
    if (!Step(Call::kUndeployBegin, 12, 12,
              [&](int32_t* s) { return e->BeginUndeployTransaction(&count, s); })) {
      return;
    }
    EXPECT_EQ(2u, count);
    if (!Items(Call::kUndeployItem, 13, 14, [&](_currentItemStatus* i, VEXO_WCHAR** n, int32_t* s) {
          return e->UndeployNextItem(i, n, s);
        })) {
      return;
    }
    if (!Step(Call::kUndeployEnd, 15, 16, [&](int32_t* s) { return e->EndUndeployTransaction(s); })) return;
    Holds(e, kUndeployed);
    Step(Call::kUnlock, 17, 17, [&](int32_t*) { return e->UnlockTarget(); });
  }

  // After the cut: the endpoint still agrees with itself; it ends what is
  // open and unlocks, or (every other cut point) leaves that to its
  // release.
  void LetGo(Probe* e) {
    EXPECT_EQ(e->RebuiltGraph(), e->Graph()) << "right after the cut";
    int32_t status = 0;
    if ((cut_.k + static_cast<int>(cut_.mode)) % 2 == 1) {
      EXPECT_EQ(cutCall_ == Call::kLock ? S_FALSE : S_OK, e->CheckLock());
    } else if (cutCall_ == Call::kLock) {
      EXPECT_EQ(S_FALSE, e->CheckLock());
      EXPECT_EQ(VEXO_E_NO_TRANSACTION, e->UnlockTarget());
    } else {
      EXPECT_EQ(S_OK, e->CheckLock());
      EXPECT_EQ(Signatures(EndpointAfterFailed(cutCall_)), Signatures(Deployed(e)));
      if (cutCall_ == Call::kItem) {
        EXPECT_EQ(S_OK, e->EndDeployTransaction(&status));
      }
      if (cutCall_ == Call::kUndeployItem) {
        EXPECT_EQ(S_OK, e->EndUndeployTransaction(&status));
      }
      const HRESULT unlocked = Soon([&] { return e->UnlockTarget(); });
      EXPECT_EQ(S_OK, unlocked) << std::hex << unlocked;
      EXPECT_EQ(S_FALSE, e->CheckLock());
    }
    EXPECT_EQ(e->RebuiltGraph(), e->Graph());
  }

  bool cutHappened() const { return cutHappened_; }

 private:
  const CutPoint cut_;
  Call cutCall_ = Call::kLock;
  bool cutHappened_ = false;
};

class NetworkCutTest : public NetworkCutFixture, public ::testing::WithParamInterface<CutPoint> {};

TEST_P(NetworkCutTest, LeavesAKnownStateAndTheNextLockDeploys) {
  const CutPoint cut = GetParam();
  const char* sample = std::getenv("VEXO_CUT_SAMPLE");
  if (sample != nullptr && *sample != 0 && !InSample(cut)) GTEST_SKIP() << "not in VEXO_CUT_SAMPLE";
  Prepare();
  if (HasFatalFailure()) return;
  root_.sendTimeout(SendTimeout(cut.mode));
  OrvelDeploymentProtocol::setConnectTimeout(
      qo::vok::RelTime(static_cast<qo::vok::i32>(SendTimeout(cut.mode))));

  TargetProcess target(root_, state(),
                       {"--cut", std::to_string(cut.k) + ":" + ModeName(cut.mode)});
  ASSERT_TRUE(target.start());
  Probe* e = NewEndpoint();
  ASSERT_NE(nullptr, e);
  Scenario scenario(cut);
  scenario.Run(e);
  EXPECT_EQ(CutFails(cut.k, cut.mode), scenario.cutHappened());
  if (scenario.cutHappened()) scenario.LetGo(e);
  EXPECT_EQ(0u, e->Release());

  const Registry& expected = scenario.cutHappened() ? RegistryAfterCutAt(cut.k) : kUndeployed;
  EXPECT_EQ(expected, LockReadAndDeploy());
  EXPECT_TRUE(target.stop());
  if (HasFailure()) ADD_FAILURE() << "target log:\n" << target.log();
}

std::vector<CutPoint> AllCutPoints() {
  std::vector<CutPoint> points;
  for (int k = 1; k <= kMessageCount; ++k) {
    for (Mode m : {Mode::kDrop, Mode::kSilence, Mode::kShortDply, Mode::kWrongType, Mode::kBadStatus})
      points.push_back(CutPoint{k, m});
  }
  return points;
}

INSTANTIATE_TEST_SUITE_P(EveryMessage, NetworkCutTest, ::testing::ValuesIn(AllCutPoints()), CutPointName);

// The scenario uncut sends exactly the messages the cut points count.
TEST_F(NetworkCutFixture, TheScenarioSendsTheMessagesTheCutPointsCount) {
  Prepare();
  TargetProcess target(root_, state());
  ASSERT_TRUE(target.start());
  Scenario scenario(CutPoint{0, Mode::kDrop});
  Probe* e = NewEndpoint();
  ASSERT_NE(nullptr, e);
  scenario.Run(e);
  EXPECT_EQ(0u, e->Release());
  std::vector<std::string> expected;
  for (const Message& m : kMessages) expected.push_back(m.word);
  EXPECT_EQ(Join(expected), Join(LoggedMessages(target.log()))) << target.log();
  EXPECT_EQ(kUndeployed, LockReadAndDeploy());
}

// The registry with one more assembly.
Registry With(Registry r, const std::string& identity, const Entry& entry) {
  r[identity] = entry;
  return r;
}

// A Begin that the target may receive only once the endpoint's socket has
// found it again.
HRESULT BeginOnceConnected(Probe* e, const std::string& identity, int32_t* status) {
  const uint32_t start = tickGet();
  for (;;) {
    EXPECT_EQ(S_OK, AddToDeploy(e, Package(identity, {"Base"}, identity)));
    uint32_t count = 0;
    const HRESULT hr = e->BeginDeployTransaction(&count, status);
    if (hr != S_FALSE || *status != VEXO_E_CONNECTION || SecondsSince(start) > 20) return hr;
    taskDelay(10);
  }
}

TEST_F(NetworkCutFixture, ATargetRestartedOnAnotherPortIsFoundAgainBetweenTwoTransactions) {
  Prepare();
  std::unique_ptr<TargetProcess> first(new TargetProcess(root_, state()));
  ASSERT_TRUE(first->start());
  Probe* e = NewEndpoint();
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(S_OK, e->LockTarget());
  Deploy(e, {Package("Motion", {"Base"}, "motion 1")});
  const Registry withMotion = With(kBefore, "Motion", Entry{"sig-1", "Base", "motion 1"});

  // The new one listens before the old one goes, so its port is another;
  // the services INI now names it.
  TargetProcess second(root_, state());
  ASSERT_TRUE(second.start());
  ASSERT_NE(first->port(), second.port());
  ASSERT_TRUE(first->stop());
  first.reset();

  // The restarted target holds no lock: the next transaction is refused as
  // such, and the endpoint keeps what it had.
  int32_t status = 0;
  const uint32_t start = tickGet();
  const HRESULT begun = BeginOnceConnected(e, "Tool", &status);
  EXPECT_EQ(S_FALSE, begun);
  EXPECT_EQ(VEXO_E_NO_TRANSACTION, status) << std::hex << status;
  EXPECT_LT(SecondsSince(start), 20.0);
  EXPECT_EQ(Signatures(withMotion), Signatures(Deployed(e)));
  EXPECT_EQ(e->RebuiltGraph(), e->Graph());
  EXPECT_EQ(S_OK, e->UnlockTarget());

  // Locked again, on the new port, by the same endpoint.
  ASSERT_EQ(S_OK, Soon([&] { return e->LockTarget(); }));
  EXPECT_EQ(withMotion, ReadBack(e));
  Deploy(e, {Package("Tool", {"Motion"}, "tool 1")});
  EXPECT_EQ(S_OK, e->UnlockTarget());
  EXPECT_EQ(0u, e->Release());
  EXPECT_EQ(With(withMotion, "Tool", Entry{"sig-1", "Motion", "tool 1"}), LockReadAndDeploy());
  EXPECT_TRUE(second.stop()) << second.log();
}

// Bytes that show where a part went missing or moved.
std::string LargeResource(size_t size, char seed) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + (i >> 12));
  return bytes;
}

// A target that stops reading in the middle of a large item: the item waits
// for it and arrives whole; one that stops for longer than the time-out
// fails the item in time, and what it reads later changes nothing.
TEST_F(NetworkCutFixture, ATargetThatStopsReadingDuringALargeItem) {
  Prepare();
  // Small, so that what follows the large frame meets a full queue.
  platform::orvel::setXTSendQueueLimit(256 * 1024);
  // Back to the default however the test ends: later tests need it.
  const auto restore = qo::vok::OnScopeExit([] { platform::orvel::setXTSendQueueLimit(0); });
  const std::string large = LargeResource(8u << 20, 'a');
  const Registry withLarge = With(kBefore, "Large", Entry{"sig-1", "Base", large});
  {
    TargetProcess target(root_, state(), {"--pause-reading", "1048576:1000"});
    ASSERT_TRUE(target.start());
    Probe* e = NewEndpoint();
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(S_OK, e->LockTarget());
    Deploy(e, {Package("Large", {"Base"}, large)});
    EXPECT_TRUE(large == Uploaded(e, u"Large"));
    EXPECT_EQ(S_OK, e->UnlockTarget());
    EXPECT_EQ(0u, e->Release());
    const std::string log = target.log();
    const size_t paused = log.rfind("stops reading");
    EXPECT_NE(std::string::npos, paused) << log;
    EXPECT_LT(paused, log.find("install \"Large\"", paused)) << log;
    EXPECT_TRUE(target.stop());
  }
  {
    root_.sendTimeout(2);
    TargetProcess target(root_, state(), {"--pause-reading", "1048576:4000"});
    ASSERT_TRUE(target.start());
    Probe* e = NewEndpoint();
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(S_OK, e->LockTarget());
    EXPECT_EQ(S_OK, AddToDeploy(e, Package("Huge", {"Base"}, LargeResource(8u << 20, 'z'))));
    uint32_t count = 0;
    int32_t status = 0;
    ASSERT_EQ(S_OK, e->BeginDeployTransaction(&count, &status));
    _currentItemStatus item;
    VEXO_WCHAR* name = nullptr;
    const uint32_t start = tickGet();
    EXPECT_EQ(S_FALSE, e->DeployNextItem(&item, &name, &status));
    Take(name);
    EXPECT_EQ(VEXO_E_TIMEOUT, status) << std::hex << status;
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(Signatures(withLarge), Signatures(Deployed(e)));
    EXPECT_EQ(e->RebuiltGraph(), e->Graph());
    // Once the target has read the item, the rest of the exchange goes on.
    for (int tick = 0; tick < 20000 && target.log().find("install \"Huge\"") == std::string::npos; tick += 10)
      taskDelay(10);
    EXPECT_EQ(S_OK, e->EndDeployTransaction(&status));
    EXPECT_EQ(S_OK, e->UnlockTarget());
    EXPECT_EQ(0u, e->Release());
    EXPECT_EQ(withLarge, LockReadAndDeploy());
    EXPECT_TRUE(target.stop());
  }
}

}  // namespace
}  // namespace e2e
