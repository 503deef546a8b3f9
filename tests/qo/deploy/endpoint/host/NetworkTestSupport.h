// The network endpoint over the fake target: registry entries as text, and
// a fixture with an empty controller root, the protocol seam and the target.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FakeHostProtocol.h"
#include "NetworkProbe.h"

namespace network_test {

// One registry entry: "A" with dependencies "B C" and extra attributes.
inline std::string Asm(const std::string& identity, const std::string& deps = "",
                       const std::string& extra = "") {
  std::string out = "<Assembly Identity=\"" + identity +
                    "\" HandlerID=\"{11111111-2222-3333-4444-555555555555}\"" + extra;
  if (deps.empty()) return out + " />";
  out += ">";
  size_t at = 0;
  while (at < deps.size()) {
    size_t end = deps.find(' ', at);
    if (end == std::string::npos) end = deps.size();
    out += "<Dependency Identity=\"" + deps.substr(at, end - at) + "\" />";
    at = end + 1;
  }
  return out + "</Assembly>";
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ep = Probe::New();
    ASSERT_NE(ep, nullptr);
  }
  void TearDown() override {
    if (ep != nullptr) {
      EXPECT_EQ(ep->Release(), 0u);
    }
    ep = nullptr;
    EXPECT_FALSE(target.locked) << "the target was left locked";
    EXPECT_EQ(seam.live, 0);
  }

  // Locks over a registry of the given entries.
  void Lock(const std::string& assemblies) {
    target.registry = fake_protocol::FakeTarget::RegistryOf(assemblies);
    ASSERT_EQ(ep->LockTarget(), S_OK);
    seam.sent.clear();
  }

  // The effective connection state: every handshake given back.
  bool Disconnected() const { return seam.disconnects >= seam.handshakes; }

  std::vector<uint32_t> Kinds() const { return seam.kinds(); }

  fake_protocol::ControllerRoot root;
  fake_protocol::Seam seam;
  fake_protocol::FakeTarget target{seam};
  Probe* ep = nullptr;
  endpoint_test::Packages packages;
};

}  // namespace network_test
