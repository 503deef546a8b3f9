// Deployment over TCP through the exported functions only, to the target
// program running as a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "TargetProcess.h"
#include "vexo/vexo_host_end.h"

namespace e2e {
namespace {

class NetworkDeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    root_.sendTimeout(10);
  }

  IuxAssemblyHostEndPoint2* endpoint() {
    IuxAssemblyHostEndPoint2* e = nullptr;
    EXPECT_EQ(S_OK, CreateAssemblyHostEndPoint2(u"Rig", 0, u"127.0.0.1", &e));
    return e;
  }

  ControllerRoot root_;
};

size_t At(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST_F(NetworkDeploymentTest, DeploysCommitsAndReadsTheRegistryBackInTheNextLock) {
  TargetProcess target(root_, root_.at("state"), {"--updated-signature", "Base=sig-target"});
  ASSERT_TRUE(target.start());

  IuxAssemblyHostEndPoint2* e = endpoint();
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(S_OK, e->LockTarget());
  EXPECT_EQ(S_OK, e->CheckLock());
  const std::vector<std::string> order =
      Deploy(e, {Package("Tool", {"Motion", "Base"}, "tool bytes"), Package("Motion", {"Base"}, "motion bytes"),
                 Package("Base", {}, std::string(100000, 'b')), Package("Log", {"Base"}, "log bytes")});
  // Dependencies first.
  EXPECT_LT(At(order, "Base module"), At(order, "Motion module"));
  EXPECT_LT(At(order, "Motion module"), At(order, "Tool module"));
  EXPECT_LT(At(order, "Base module"), At(order, "Log module"));
  EXPECT_EQ(S_OK, e->UnlockTarget());
  EXPECT_EQ(S_FALSE, e->CheckLock());
  e->Release();

  // A new lock reads what was committed, with the signature the target gave
  // Base in place of the registry's.
  e = endpoint();
  ASSERT_EQ(S_OK, e->LockTarget());
  std::map<std::string, std::string> registry = Deployed(e);
  ASSERT_EQ(4u, registry.size());
  EXPECT_EQ("sig-target", registry["Base"]);
  EXPECT_EQ("motion bytes", Uploaded(e, u"Motion"));
  EXPECT_EQ(100000u, Uploaded(e, u"base").size());

  // Undeploying Tool takes Motion along (nothing else needs it); Base stays
  // for Log.
  int32_t status = 0;
  uint32_t count = 0;
  EXPECT_EQ(S_OK, e->AddItemToUndeploy(u"Tool", nullptr));
  EXPECT_EQ(S_OK, e->BeginUndeployTransaction(&count, &status));
  EXPECT_EQ(2u, count);
  for (uint32_t i = 0; i < count; ++i) {
    _currentItemStatus item;
    VEXO_WCHAR* name = nullptr;
    EXPECT_EQ(S_OK, e->UndeployNextItem(&item, &name, &status));
    Take(name);
  }
  EXPECT_EQ(S_OK, e->EndUndeployTransaction(&status));
  EXPECT_EQ(S_OK, e->UnlockTarget());
  e->Release();

  e = endpoint();
  ASSERT_EQ(S_OK, e->LockTarget());
  registry = Deployed(e);
  EXPECT_EQ((std::map<std::string, std::string>{{"Base", "sig-target"}, {"Log", "sig-1"}}), registry);
  IuxAssembly* gone = nullptr;
  EXPECT_EQ(VEXO_E_CANNOT_UPLOAD, e->Upload(u"Motion", &gone, &status));
  e->Release();  // unlocks on its way
  EXPECT_TRUE(target.stop()) << target.log();
}

TEST_F(NetworkDeploymentTest, UpdatedSignaturesOfTheTargetReplaceTheRegistrysUntilRedeployed) {
  TargetProcess first(root_, root_.at("state"));
  ASSERT_TRUE(first.start());
  IuxAssemblyHostEndPoint2* e = endpoint();
  ASSERT_EQ(S_OK, e->LockTarget());
  Deploy(e, {Package("Base", {}, "base"), Package("Drive", {"Base"}, "drive")});
  e->Release();
  ASSERT_TRUE(first.stop());

  // The target re-signed Drive.
  TargetProcess second(root_, root_.at("state"), {"--updated-signature", "Drive=sig-target"});
  ASSERT_TRUE(second.start());
  e = endpoint();
  ASSERT_EQ(S_OK, e->LockTarget());
  EXPECT_EQ("sig-target", Deployed(e)["Drive"]);
  EXPECT_EQ("sig-1", Deployed(e)["Base"]);
  // Redeploying Drive tells the target to forget its signature.
  Deploy(e, {Package("Drive", {"Base"}, "drive 2", "sig-2")});
  EXPECT_EQ(S_OK, e->UnlockTarget());
  ASSERT_EQ(S_OK, e->LockTarget());
  EXPECT_EQ("sig-2", Deployed(e)["Drive"]);
  EXPECT_EQ("drive 2", Uploaded(e, u"Drive"));
  e->Release();
  EXPECT_NE(std::string::npos, second.log().find("remove-updated-signatures Drive"));
}

TEST_F(NetworkDeploymentTest, ATargetKilledMidTransactionAndRestartedLeavesTheCommittedRegistry) {
  root_.sendTimeout(3);
  TargetProcess target(root_, root_.at("state"));
  ASSERT_TRUE(target.start());
  IuxAssemblyHostEndPoint2* e = endpoint();
  ASSERT_EQ(S_OK, e->LockTarget());
  Deploy(e, {Package("Base", {}, "base")});

  EXPECT_EQ(S_OK, AddToDeploy(e, Package("Extra", {"Base"}, "extra")));
  uint32_t count = 0;
  int32_t status = 0;
  ASSERT_EQ(S_OK, e->BeginDeployTransaction(&count, &status));
  target.kill();
  _currentItemStatus item;
  VEXO_WCHAR* name = nullptr;
  const HRESULT hr = e->DeployNextItem(&item, &name, &status);
  Take(name);
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_EQ(VEXO_E_CONNECTION, status);

  // Restarted, on another port: the module finds it again once its socket
  // has retried; until then the endpoint reports the lost connection. The
  // ended transaction and the unlock have nothing left to undo there.
  ASSERT_TRUE(target.start());
  const HRESULT ended = e->EndDeployTransaction(&status);
  EXPECT_TRUE(ended == S_OK || (ended == S_FALSE && status == VEXO_E_CONNECTION))
      << std::hex << ended << " " << status;
  HRESULT unlocked = e->UnlockTarget();
  for (int tick = 0; tick < 20000 && unlocked == VEXO_E_CONNECTION; tick += 10) {
    taskDelay(10);
    unlocked = e->UnlockTarget();
  }
  EXPECT_EQ(S_OK, unlocked);
  e->Release();

  e = endpoint();
  ASSERT_EQ(S_OK, e->LockTarget());
  EXPECT_EQ((std::map<std::string, std::string>{{"Base", "sig-1"}}), Deployed(e));
  Deploy(e, {Package("Extra", {"Base"}, "extra")});
  EXPECT_EQ(2u, Deployed(e).size());
  e->Release();
}

}  // namespace
}  // namespace e2e
