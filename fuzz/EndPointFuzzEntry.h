// What the network endpoint reads of a target's replies: the lock command's
// reply (the transaction GUID) and the updated-signature list, and what it
// writes back from that list (the identity list of the signatures it removes
// at commit). A scripted host protocol stands behind the package sender; the
// endpoint locks a target whose master registry holds A, B and C, with the
// bytes under test as the reply in question. Shared by the libFuzzer targets
// and the corpus replay tests; returns false when a property that must hold
// for any input is broken.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qo/deploy/protocol/IHostProtocol.h"
#include "qo/deploy/protocol/sender/HostProtocolFactory.h"
#include "qo/orvelXT/compat/SocketTestSupport.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Exception.h"
#include "qo/vok/Guid.h"
#include "qo/vok/Utf8ToWide.h"
#include "vexo/vexo_host_end.h"

namespace endpointfuzz {

using qo::vok::u32;
using qo::vok::u8;

constexpr GUID kUtilityHandler = {0x2C03DE99, 0x3D36, 0x4ECC,
                                  {0xB1, 0xDB, 0xB8, 0xA9, 0x49, 0xD3, 0xCD, 0x28}};
const u8 kTransaction[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18,
                             0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90};
const char* const kIdentities[] = {"A", "B", "C"};

// One send as the target received it: the sender's 28-byte header and what
// follows the XML.
struct Sent {
  u32 kind = 0;
  u8 transaction[16] = {};
  bool utility = false;
  std::vector<u8> resource;
};

// The target: it grants the lock with lockReply, answers the registry query
// with A, B and C (signatures "sA", "sB", "sC") and command 13 with
// signatures; everything else succeeds.
struct Target {
  std::vector<u8> lockReply;
  std::vector<u8> signatures;
  std::vector<Sent> sent;

  static Target*& current() {
    static Target* target = nullptr;
    return target;
  }
};

inline std::string Registry() {
  std::string xml = "<?xml version=\"1.0\"?><MasterRegistry Name=\"Rig\" Version=\"2\">";
  for (const char* id : kIdentities) {
    xml += std::string("<Assembly Identity=\"") + id +
           "\" HandlerID=\"{11111111-2222-3333-4444-555555555555}\" Signature=\"s" + id + "\" />";
  }
  return xml + "</MasterRegistry>";
}

class ScriptedProtocol final : public qo::deploy::protocol::IHostProtocol {
 public:
  HRESULT Connect(_GUID, uint32_t* version) override {
    *version = 2;
    return S_OK;
  }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT Send(_GUID, qo::deploy::protocol::sender::SendMonitor*, uint32_t, uint32_t,
               const uint8_t*, uint32_t) override {
    return VEXO_E_CONNECTION;
  }
  HRESULT BlockingSend(_GUID handler, uint32_t length, const uint8_t* payload,
                       uint32_t& replyLength, uint8_t*& reply, uint32_t) override {
    Target& target = *Target::current();
    Sent s;
    if (length >= 28) {
      s.kind = qo::vok::LoadBE32(payload);
      std::memcpy(s.transaction, payload + 4, 16);
      const u32 xml = qo::vok::LoadBE32(payload + 24);
      if (xml <= length - 28) s.resource.assign(payload + 28 + xml, payload + length);
    }
    s.utility = qo::vok::SameGuid(handler, kUtilityHandler);
    target.sent.push_back(s);
    if (s.utility && s.kind == 10) return Answer(target.lockReply, replyLength, reply);
    if (s.utility && s.kind == 13) return Answer(target.signatures, replyLength, reply);
    if (!s.utility && s.kind == 3) {
      const std::string xml = Registry();
      return Answer(std::vector<u8>(xml.begin(), xml.end()), replyLength, reply);
    }
    return S_OK;
  }
  HRESULT BlockingSend(_GUID, uint32_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t&,
                       uint8_t*&, uint32_t) override {
    return S_OK;
  }
  HRESULT SetDeployDialog(IuxDeployDialogSite*) override { return S_OK; }

 private:
  // An empty reply comes without a block, as from the host protocol.
  static HRESULT Answer(const std::vector<u8>& bytes, uint32_t& replyLength, uint8_t*& reply) {
    if (bytes.empty()) return S_OK;
    reply = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (reply == nullptr) return VEXO_E_NO_RESOURCES;
    std::memcpy(reply, bytes.data(), bytes.size());
    replyLength = static_cast<uint32_t>(bytes.size());
    return S_OK;
  }
};

// ---------------------------------------------------------------------------
// Reference readers of the two lists (u32 count; strings as u32 byte count
// and UTF-8), independent of the endpoint's.

struct Reader {
  const u8* p;
  const u8* end;
  bool ok = true;

  u32 count() {
    if (!ok || end - p < 4) {
      ok = false;
      return 0;
    }
    const u32 n = qo::vok::LoadLE32(p);
    p += 4;
    return n;
  }
  std::u16string text() {
    const u32 n = count();
    if (!ok || static_cast<size_t>(end - p) < n) {
      ok = false;
      return std::u16string();
    }
    std::u16string out;
    try {
      out.resize(qo::vok::Utf8ToWideLength(p, p + n));
      if (!out.empty()) qo::vok::ConvertUtf8ToWide(p, p + n, &out[0], &out[0] + out.size());
    } catch (const qo::vok::exception::Exception&) {
      ok = false;  // not UTF-8 as the foundation reads it
    }
    p += n;
    return out;
  }
};

// Which of A, B and C an identity names, letters compared without case;
// -1 for none.
inline int Deployed(const std::u16string& identity) {
  if (identity.size() != 1) return -1;
  const char16_t c = identity[0];
  for (int i = 0; i < 3; ++i) {
    if (c == static_cast<char16_t>(kIdentities[i][0]) ||
        c == static_cast<char16_t>(kIdentities[i][0] + ('a' - 'A')))
      return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------

class Harness {
 public:
  Harness() {
    Target::current() = &target_;
    previous_ = qo::deploy::protocol::sender::SetHostProtocolFactory({&Create, &Destroy});
  }
  ~Harness() {
    qo::deploy::protocol::sender::SetHostProtocolFactory(previous_);
    Target::current() = nullptr;
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The bytes as the lock command's reply: the transaction GUID is their
  // first 16 bytes and every later command of the lock carries it. Fewer
  // bytes, or 16 zeros, hold no transaction id: the lock fails as for a reply
  // that cannot be read, and only the unlock follows.
  bool lockReply(const u8* data, size_t size) {
    if (size > 0x10000) return true;
    target_.lockReply.assign(data, data + size);
    target_.signatures.assign(4, 0);
    u8 expected[16] = {};
    if (size != 0) std::memcpy(expected, data, std::min<size_t>(size, 16));
    const bool hasId = size >= 16 && std::any_of(expected, expected + 16, [](u8 b) { return b != 0; });
    IuxAssemblyHostEndPoint2* ep = Open();
    if (ep == nullptr) return false;
    if (!hasId) {
      const bool refused = ep->LockTarget() == VEXO_E_BAD_REPLY && ep->CheckLock() == S_FALSE;
      ep->Release();
      return refused && target_.sent.size() == 2 && target_.sent.back().kind == 11;
    }
    bool ok = ep->LockTarget() == S_OK && ep->UnlockTarget() == S_OK;
    ep->Release();
    const std::vector<Sent>& sent = target_.sent;
    ok = ok && sent.size() == 4 && sent.back().kind == 11 &&
         sent.back().resource == std::vector<u8>(expected, expected + 16);
    for (size_t i = 1; ok && i < sent.size(); ++i) {
      ok = std::memcmp(sent[i].transaction, expected, 16) == 0;
    }
    return ok;
  }

  // The bytes as the updated-signature list.
  bool signatures(const u8* data, size_t size) {
    if (size > 0x10000) return true;
    target_.lockReply.assign(kTransaction, kTransaction + 16);
    target_.signatures.assign(data, data + size);

    // What the list says: the last entry of each deployed identity wins.
    Reader r{data, data + size};
    bool readable = size != 0;
    std::u16string updated[3];
    bool has[3] = {false, false, false};
    const u32 count = r.count();
    for (u32 i = 0; readable && r.ok && i < count; ++i) {
      const std::u16string identity = r.text();
      std::u16string signature = r.text();
      if (!r.ok) break;
      const int at = Deployed(identity);
      if (at < 0) continue;
      // The package keeps the text up to its first NUL.
      updated[at] = signature.substr(0, signature.find(u'\0'));
      has[at] = true;
    }
    readable = readable && r.ok;

    IuxAssemblyHostEndPoint2* ep = Open();
    if (ep == nullptr) return false;
    const HRESULT locked = ep->LockTarget();
    bool ok = locked == (readable ? S_OK : VEXO_E_BAD_SIGNATURES);
    if (ok && locked == S_OK) {
      for (int i = 0; ok && i < 3; ++i) {
        const std::u16string want =
            has[i] ? updated[i] : std::u16string(u"s") + static_cast<char16_t>(kIdentities[i][0]);
        ok = SignatureOf(ep, i) == want;
      }
      // A signature that XML cannot carry fails the item that has it, and
      // the commit with its identity list never comes.
      bool writable = true;
      for (int i = 0; i < 3; ++i) writable = writable && Writable(ep, i);
      target_.sent.clear();
      uint32_t items = 0;
      int32_t status = 0;
      const HRESULT undeployed = ep->UndeployAll(nullptr, &items, nullptr, nullptr, &status);
      if (writable) {
        ok = ok && undeployed == S_OK && items == 3 && IdentityListAgrees(has);
      } else {
        ok = ok && undeployed != S_OK;
      }
      ok = ok && ep->UnlockTarget() == S_OK;
    }
    ep->Release();
    // Locked or not, the target is left unlocked.
    return ok && !target_.sent.empty() && target_.sent.back().kind == 11;
  }

 private:
  static qo::deploy::protocol::IHostProtocol* Create(const qo::vok::WChar*) {
    return new ScriptedProtocol;
  }
  static void Destroy(qo::deploy::protocol::IHostProtocol* protocol) { delete protocol; }

  IuxAssemblyHostEndPoint2* Open() {
    target_.sent.clear();
    IuxAssemblyHostEndPoint2* ep = nullptr;
    if (CreateAssemblyHostEndPoint2(u"Rig", 0, u"10.0.0.2", &ep) != S_OK) return nullptr;
    return ep;
  }

  static std::u16string SignatureOf(IuxAssemblyHostEndPoint2* ep, int i) {
    const char16_t identity[2] = {static_cast<char16_t>(kIdentities[i][0]), 0};
    IuxAssembly* package = nullptr;
    if (ep->GetDeployedAssembly(identity, &package) != S_OK || package == nullptr) return u"(none)";
    qo::vok::WChar* s = nullptr;
    std::u16string out = u"(unreadable)";
    if (package->GetSignature(&s) == S_OK && s != nullptr) out = s;
    FreeWideString(s);
    package->Release();
    return out;
  }

  // Whether the deployed assembly can be written as XML, as each send does.
  static bool Writable(IuxAssemblyHostEndPoint2* ep, int i) {
    const char16_t identity[2] = {static_cast<char16_t>(kIdentities[i][0]), 0};
    IuxAssembly* package = nullptr;
    if (ep->GetDeployedAssembly(identity, &package) != S_OK || package == nullptr) return false;
    qo::vok::WChar* xml = nullptr;
    const bool written = WriteAssemblyPackageToXML(package, &xml) == S_OK;
    FreeWideString(xml);
    package->Release();
    return written;
  }

  // The commit of the undeploy removes exactly the updated signatures of
  // the undeployed identities, in one command 14 whose list names them.
  bool IdentityListAgrees(const bool has[3]) {
    std::vector<std::u16string> want;
    for (int i = 0; i < 3; ++i) {
      if (has[i]) want.push_back(std::u16string(1, static_cast<char16_t>(kIdentities[i][0])));
    }
    const Sent* removal = nullptr;
    for (const Sent& s : target_.sent) {
      if (s.utility && s.kind == 14) {
        if (removal != nullptr) return false;
        removal = &s;
      }
    }
    if (want.empty()) return removal == nullptr;
    if (removal == nullptr) return false;
    Reader r{removal->resource.data(), removal->resource.data() + removal->resource.size()};
    const u32 count = r.count();
    std::vector<std::u16string> listed;
    for (u32 i = 0; r.ok && i < count && i < 3; ++i) listed.push_back(r.text());
    if (!r.ok || count != listed.size() || r.p != r.end) return false;
    std::sort(listed.begin(), listed.end());
    return listed == want;
  }

  socket_test::ControllerRoot root_;
  Target target_;
  qo::deploy::protocol::sender::HostProtocolFactory previous_;
};

}  // namespace endpointfuzz
