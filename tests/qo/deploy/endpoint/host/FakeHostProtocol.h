// A host protocol double behind the package sender, and a small target on
// top of it. The seam installs itself as the host protocol factory for one
// test: every object the sender makes logs into it, every BlockingSend is
// recorded with its header parsed, and the answers come from a script.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "qo/deploy/protocol/IHostProtocol.h"
#include "qo/deploy/protocol/sender/HostProtocolFactory.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Exception.h"
#include "qo/vok/Guid.h"
#include "qo/vok/Types.h"
#include "testing/ControllerRootScope.h"
#include "testing/TempDirectory.h"
#include "vexo/vexo_host_end.h"

namespace fake_protocol {

using qo::vok::SameGuid;

inline std::vector<uint8_t> GuidBytes(const GUID& g) {
  std::vector<uint8_t> bytes(16);
  qo::vok::StoreGuidBE(bytes.data(), g);
  return bytes;
}

// An empty controller root for one test, so that no configuration of the
// machine is read; config() writes "DeploymentFramework.ini" under it.
class ControllerRoot {
 public:
  void config(const std::string& text) {
    std::string dir = dir_.path();
    for (const char* part : {"/c", "/qo-rt", "/config"}) {
      dir += part;
      ::mkdir(dir.c_str(), 0777);
    }
    testing_support::WriteText(dir + "/DeploymentFramework.ini", text);
  }

 private:
  testing_support::TempDirectory dir_;
  testing_support::ControllerRootScope inRoot_{dir_.path() + "/"};
};

// One BlockingSend as the protocol received it.
struct Sent {
  std::u16string host;
  GUID handler;
  uint32_t timeout;
  std::vector<uint8_t> payload;
  // The header, read big-endian.
  uint32_t kind = 0;
  GUID transactionId = GUID_NULL;
  uint32_t remaining = 0;
  uint32_t xmlLength = 0;
  std::string xml;
  std::vector<uint8_t> resource;
  bool wellFormed = false;

  // The value of the first Identity attribute of the XML.
  std::string identity() const {
    const std::string key = "Identity=\"";
    const size_t at = xml.find(key);
    if (at == std::string::npos) return std::string();
    const size_t end = xml.find('"', at + key.size());
    return xml.substr(at + key.size(), end - at - key.size());
  }
};

struct Answer {
  HRESULT result = S_OK;
  bool withReply = false;
  std::vector<uint8_t> reply;

  static Answer Ok() { return Answer(); }
  static Answer Fail(HRESULT hr) {
    Answer a;
    a.result = hr;
    return a;
  }
  static Answer Reply(const std::vector<uint8_t>& bytes, HRESULT hr = S_OK) {
    Answer a;
    a.result = hr;
    a.withReply = true;
    a.reply = bytes;
    return a;
  }
  static Answer Text(const std::string& text, HRESULT hr = S_OK) {
    return Reply(std::vector<uint8_t>(text.begin(), text.end()), hr);
  }
};

class Seam;

class FakeHostProtocol final : public qo::deploy::protocol::IHostProtocol {
 public:
  FakeHostProtocol(Seam& seam, const qo::vok::WChar* host) : seam_(seam), host_(host) {}
  ~FakeHostProtocol() override;

  HRESULT Connect(_GUID connection, uint32_t* targetVersion) override;
  HRESULT Disconnect() override;
  HRESULT Send(_GUID, qo::deploy::protocol::sender::SendMonitor*, uint32_t, uint32_t,
               const uint8_t*, uint32_t) override {
    return VEXO_E_CONNECTION;
  }
  HRESULT BlockingSend(_GUID handler, uint32_t length, const uint8_t* payload,
                       uint32_t& replyLength, uint8_t*& reply, uint32_t timeoutSeconds) override;
  HRESULT BlockingSend(_GUID, uint32_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t&,
                       uint8_t*&, uint32_t) override {
    return S_OK;
  }
  HRESULT SetDeployDialog(IuxDeployDialogSite*) override { return S_OK; }

 private:
  Seam& seam_;
  std::u16string host_;
  // The connection status is kept from the first Connect, made or not, until
  // Disconnect: a second Connect in between reports nothing.
  bool held_ = false;
};

// Installed as the factory while it lives.
class Seam {
 public:
  Seam() {
    current() = this;
    previous_ = qo::deploy::protocol::sender::SetHostProtocolFactory({&Create, &Destroy});
  }
  ~Seam() {
    qo::deploy::protocol::sender::SetHostProtocolFactory(previous_);
    current() = nullptr;
    EXPECT_EQ(live, 0) << "a host protocol object was not destroyed";
  }
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

  // ---- script ---------------------------------------------------------------
  HRESULT connectResult = S_OK;
  uint32_t targetVersion = 2;
  // The factory throws this code as a ServiceFailure/MultipleRegistration (0:
  // it does not throw).
  enum class Refusal { kNone, kServiceFailure, kMultipleRegistration, kBadAlloc } refusal =
      Refusal::kNone;
  // Answers in order; when none is queued, respond() decides.
  std::deque<Answer> queued;
  std::function<Answer(const Sent&)> respond;

  // ---- log ------------------------------------------------------------------
  int created = 0;
  int live = 0;
  std::vector<std::u16string> hosts;
  int handshakes = 0;
  std::vector<GUID> connections;
  int disconnects = 0;
  std::vector<Sent> sent;

  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> k;
    for (const Sent& s : sent) k.push_back(s.kind);
    return k;
  }

  Answer answer(const Sent& s) {
    if (!queued.empty()) {
      Answer a = queued.front();
      queued.pop_front();
      return a;
    }
    if (respond) return respond(s);
    return Answer::Ok();
  }

 private:
  static Seam*& current() {
    static Seam* seam = nullptr;
    return seam;
  }
  static qo::deploy::protocol::IHostProtocol* Create(const qo::vok::WChar* host) {
    Seam* seam = current();
    switch (seam->refusal) {
      case Refusal::kServiceFailure:
        qo::vok::exception::Throw<qo::vok::exception::ServiceFailure>("fake", 1);
      case Refusal::kMultipleRegistration:
        qo::vok::exception::Throw<qo::vok::exception::MultipleRegistration>("fake", 2);
      case Refusal::kBadAlloc:
        throw std::bad_alloc();
      default:
        break;
    }
    ++seam->created;
    ++seam->live;
    seam->hosts.push_back(host);
    return new FakeHostProtocol(*seam, host);
  }
  static void Destroy(qo::deploy::protocol::IHostProtocol* protocol) { delete protocol; }

  qo::deploy::protocol::sender::HostProtocolFactory previous_;
};

inline FakeHostProtocol::~FakeHostProtocol() { --seam_.live; }

inline HRESULT FakeHostProtocol::Connect(_GUID connection, uint32_t* targetVersion) {
  if (held_) return S_OK;
  held_ = true;
  ++seam_.handshakes;
  seam_.connections.push_back(connection);
  if (seam_.connectResult < 0) return seam_.connectResult;
  *targetVersion = seam_.targetVersion;
  return seam_.connectResult;
}

inline HRESULT FakeHostProtocol::Disconnect() {
  held_ = false;
  ++seam_.disconnects;
  return S_OK;
}

inline HRESULT FakeHostProtocol::BlockingSend(_GUID handler, uint32_t length, const uint8_t* payload,
                                              uint32_t& replyLength, uint8_t*& reply,
                                              uint32_t timeoutSeconds) {
  Sent s;
  s.host = host_;
  s.handler = handler;
  s.timeout = timeoutSeconds;
  s.payload.assign(payload, payload + length);
  if (length >= 28) {
    s.kind = qo::vok::LoadBE32(payload);
    s.transactionId = qo::vok::LoadGuidBE(payload + 4);
    s.remaining = qo::vok::LoadBE32(payload + 20);
    s.xmlLength = qo::vok::LoadBE32(payload + 24);
    if (s.remaining == length - 24 && s.xmlLength <= length - 28) {
      s.wellFormed = true;
      s.xml.assign(reinterpret_cast<const char*>(payload + 28), s.xmlLength);
      s.resource.assign(payload + 28 + s.xmlLength, payload + length);
    }
  }
  seam_.sent.push_back(s);
  const Answer a = seam_.answer(seam_.sent.back());
  if (a.withReply) {
    replyLength = static_cast<uint32_t>(a.reply.size());
    reply = static_cast<uint8_t*>(std::malloc(a.reply.empty() ? 1 : a.reply.size()));
    if (!a.reply.empty()) std::memcpy(reply, a.reply.data(), a.reply.size());
  }
  return a.result;
}

// The updated-signature list of the target's reply: u32 count, then pairs of
// strings (u32 byte count, UTF-8), little-endian.
inline std::vector<uint8_t> SignatureList(const std::vector<std::pair<std::string, std::string>>& entries,
                                          int32_t claimedCount = -1) {
  std::vector<uint8_t> out(4);
  qo::vok::StoreLE32(out.data(), claimedCount < 0 ? static_cast<uint32_t>(entries.size())
                                                  : static_cast<uint32_t>(claimedCount));
  auto put = [&](const std::string& s) {
    uint8_t n[4];
    qo::vok::StoreLE32(n, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), n, n + 4);
    out.insert(out.end(), s.begin(), s.end());
  };
  for (const auto& e : entries) {
    put(e.first);
    put(e.second);
  }
  return out;
}

// The handler of the master-registry pseudo-assembly.
constexpr GUID kRegistryHandler = {0x850E4DA3, 0xF2CF, 0x4186,
                                   {0xB7, 0xD5, 0xBF, 0xBA, 0x10, 0xA2, 0xEB, 0xC8}};
constexpr GUID kUtilityHandler = {0x2C03DE99, 0x3D36, 0x4ECC,
                                  {0xB1, 0xDB, 0xB8, 0xA9, 0x49, 0xD3, 0xCD, 0x28}};

// A target behind the seam: it holds a registry and a signature list, grants
// the lock with its transaction GUID and answers the registry query and the
// signature request. Everything else succeeds unless failures says otherwise.
class FakeTarget {
 public:
  explicit FakeTarget(Seam& seam) : seam_(seam) {
    seam_.respond = [this](const Sent& s) { return respond(s); };
  }
  ~FakeTarget() { seam_.respond = nullptr; }
  FakeTarget(const FakeTarget&) = delete;
  FakeTarget& operator=(const FakeTarget&) = delete;

  GUID transaction = {0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};
  // Without a registry the query answers 0x80DF0012.
  bool hasRegistry = true;
  std::string registry = "<?xml version=\"1.0\"?><MasterRegistry Name=\"Rig\" Version=\"2\" />";
  // Answer to command 13; S_FALSE with 0x80DF0001 when signaturesSupported
  // is false.
  bool signaturesSupported = true;
  std::vector<uint8_t> signatures = SignatureList({});
  // Item replies to a kind-3 query, by identity.
  std::map<std::string, std::vector<uint8_t>> stored;
  // Results by request kind, and of items by "kind identity".
  std::map<uint32_t, HRESULT> kindResult;
  std::map<std::string, HRESULT> itemResult;

  bool locked = false;
  // The registries the target was given, with their request kinds.
  std::vector<std::pair<uint32_t, std::string>> registries;

  static std::string RegistryOf(const std::string& assemblies, const std::string& name = "Rig") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<MasterRegistry Name=\"" +
           name + "\" Version=\"2\">" + assemblies + "</MasterRegistry>";
  }

 private:
  Answer respond(const Sent& s) {
    auto k = kindResult.find(s.kind);
    if (k != kindResult.end() && k->second != S_OK) return Answer::Fail(k->second);
    auto item = itemResult.find(std::to_string(s.kind) + " " + s.identity());
    if (item != itemResult.end()) return Answer::Fail(item->second);
    const bool utility = SameGuid(s.handler, kUtilityHandler);
    if (utility && s.kind == 10) {
      locked = true;
      return Answer::Reply(GuidBytes(transaction));
    }
    if (utility && s.kind == 11) {
      locked = false;
      return Answer::Ok();
    }
    if (utility && s.kind == 13) {
      if (!signaturesSupported) return Answer::Fail(VEXO_E_NOT_SUPPORTED);
      return Answer::Reply(signatures);
    }
    if (s.kind == 3 && SameGuid(s.handler, kRegistryHandler)) {
      if (!hasRegistry) return Answer::Fail(VEXO_E_NO_REGISTRY);
      return Answer::Text(registry);
    }
    if (s.kind == 3) {
      auto found = stored.find(s.identity());
      if (found == stored.end()) return Answer::Fail(VEXO_E_CANNOT_UPLOAD);
      return Answer::Reply(found->second);
    }
    if (SameGuid(s.handler, kRegistryHandler) && (s.kind == 0 || s.kind == 2)) {
      registries.emplace_back(s.kind, std::string(s.resource.begin(), s.resource.end()));
    }
    return Answer::Ok();
  }

  Seam& seam_;
};

}  // namespace fake_protocol
