// A caller of the module that knows only its public header and exported
// functions: it builds a few assemblies with dependencies, deploys them into
// a file endpoint in a directory, and shows what the target now records; or,
// with --network, deploys them to a target's request processor over TCP.
//
//   vexo_demo [directory]        (default: ./demo-target)
//   vexo_demo --network HOST     (the port comes from the services INI)
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "vexo/vexo_host_end.h"

namespace {

// ---- small helpers over the interface -------------------------------------

const char* CodeName(HRESULT hr) {
  // HRESULT is signed and failure codes are negative, so the cast lets them match the unsigned
  // labels.
  switch (static_cast<uint32_t>(hr)) {
    case 0x00000000u: return "S_OK";
    case 0x00000001u: return "S_FALSE";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004003u: return "E_POINTER";
    case 0x80004004u: return "E_ABORT";
    case 0x80004005u: return "E_FAIL";
    case 0x80070005u: return "E_ACCESSDENIED";
    case 0x8007000Eu: return "E_OUTOFMEMORY";
    case 0x80070057u: return "E_INVALIDARG";
    case 0x80DF0000u: return "VEXO_E_BAD_IDENTITY";
    case 0x80DF0001u: return "VEXO_E_NOT_SUPPORTED";
    case 0x80DF000Bu: return "VEXO_E_COMMIT_FAILED";
    case 0x80DF0010u: return "VEXO_E_MISSING_DEPENDENCY";
    case 0x80DF0016u: return "VEXO_E_NO_TRANSACTION";
    case 0x80DF001Bu: return "VEXO_E_WRONG_STATE";
    case 0x80DF001Cu: return "VEXO_E_NO_MORE_DEPLOY_ITEMS";
    default: return "unknown code";
  }
}

// Ends the process with status 1, so callers need no path of their own after a failed call.
[[noreturn]] void Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "vexo_demo: %s failed: 0x%08X (%s)\n", what, static_cast<unsigned>(hr),
               CodeName(hr));
  std::exit(1);
}

// Tests only for failure: a success code other than S_OK, such as S_FALSE, passes.
void Check(const char* what, HRESULT hr) {
  if (FAILED(hr)) Fail(what, hr);
}

std::u16string Wide(const char* text) {
  std::u16string w;
  // Goes through unsigned char so that a byte from 0x80 up is not sign-extended: 0xC3 becomes
  // 0x00C3, not 0xFFC3. One byte makes one unit, so only ASCII keeps its meaning.
  for (const char* p = text; *p != 0; ++p) w.push_back(static_cast<unsigned char>(*p));
  return w;
}

// Caller-owned strings carry their length in the 4 bytes before the text.
void FreeModuleString(VEXO_WCHAR* s) {
  // free needs the start of the block, which is the length prefix and not the text. Null is let
  // through, so callers can pass a name that was never set.
  if (s != nullptr) std::free(reinterpret_cast<char*>(s) - 4);
}

// For printing only: a unit from 0x80 up turns into '?', a surrogate pair into two. Null gives an
// empty string.
std::string Narrow(const VEXO_WCHAR* s) {
  std::string n;
  for (; s != nullptr && *s != 0; ++s) n.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
  return n;
}

// Plain literals for one demo assembly. Unused dependency slots are null, and a fourth dependency
// would need a larger array.
struct AssemblySpec {
  const char* identity;
  const char* name;
  const char* version;
  const char* dependencies[3];
};

// Builds a package through the public interface and returns it with one reference, which the
// caller must release. A failed setter ends the program through Check, so the result is never half
// filled.
IuxAssembly* MakeAssembly(const AssemblySpec& spec) {
  // The demo's handler, as a target would know it.
  static const GUID kHandler = {0x5F1C2A3B, 0x44D5, 0x4E6F,
                                {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
  IuxAssembly* a = nullptr;
  Check("CreateAssemblyPackage", CreateAssemblyPackage(&a));
  Check("SetIdentity", a->SetIdentity(Wide(spec.identity).c_str()));
  Check("SetName", a->SetName(Wide(spec.name).c_str()));
  Check("SetVersion", a->SetVersion(Wide(spec.version).c_str()));
  Check("SetOwner", a->SetOwner(u"demo"));
  std::string path = std::string("/c/qo-rt/assemblies/") + spec.identity;
  Check("SetDestinationPath", a->SetDestinationPath(Wide(path.c_str()).c_str()));
  Check("SetHandlerId", a->SetHandlerId(kHandler));
  for (const char* dependency : spec.dependencies) {
    if (dependency != nullptr) Check("AddDependency", a->AddDependency(Wide(dependency).c_str()));
  }
  // The payload: a few bytes that name the assembly.
  std::string payload = std::string("payload of ") + spec.identity + " " + spec.version;
  // The size counts the characters without a terminator: "payload of vexo.motion 1.4.1" is stored
  // as 28 bytes. Whoever prints the resource later has to go by its size.
  Check("SetResource", a->SetResource(reinterpret_cast<const uint8_t*>(payload.data()),
                                      static_cast<uint32_t>(payload.size())));
  return a;
}

// Words for the status column; a value outside the three listed falls through to "?".
const char* ItemWord(_currentItemStatus s) {
  switch (s) {
    case VEXO_ITEM_STATUS_INSTALLED: return "installed";
    case VEXO_ITEM_STATUS_UPDATED: return "updated";
    case VEXO_ITEM_STATUS_UNINSTALLED: return "uninstalled";
  }
  return "?";
}

// Borrows the package: Deploy releases nothing, so whoever made the package still has to.
struct Item {
  IuxAssembly* package;
  _deployState state;
};

// One deploy transaction, item by item, then the commit.
void Deploy(IuxAssemblyHostEndPoint2* ep, const char* title, const std::vector<Item>& items) {
  // Items are queued before the transaction begins; BeginDeployTransaction then reports the count
  // printed below.
  for (const Item& item : items) Check("AddItemToDeploy", ep->AddItemToDeploy(item.package, item.state));
  uint32_t count = 0;
  int32_t status = 0;
  Check("BeginDeployTransaction", ep->BeginDeployTransaction(&count, &status));
  std::printf("%s: %u item(s)\n", title, count);
  // The loop runs until the endpoint says there are no more items; count serves only the heading.
  for (;;) {
    _currentItemStatus itemStatus = VEXO_ITEM_STATUS_INSTALLED;
    VEXO_WCHAR* name = nullptr;
    const HRESULT hr = ep->DeployNextItem(&itemStatus, &name, &status);
    // This is a failure code by value but the normal end here, so it has to be tested before the
    // general check.
    if (hr == VEXO_E_NO_MORE_DEPLOY_ITEMS) break;
    // Stricter than Check: a success code other than S_OK counts as a failure too. The item is
    // named first, then the transaction is ended before Fail exits. The result of that call is
    // ignored because hr is the error to report.
    if (hr != S_OK) {
      std::printf("  failed       %s\n", Narrow(name).c_str());
      FreeModuleString(name);
      ep->EndDeployTransaction(&status);
      Fail("DeployNextItem", hr);
    }
    std::printf("  %-12s %s\n", ItemWord(itemStatus), Narrow(name).c_str());
    // Each call hands out a new name that belongs to the caller, so it is freed in every round.
    FreeModuleString(name);
  }
  Check("EndDeployTransaction", ep->EndDeployTransaction(&status));
  std::printf("  committed\n\n");
}

// ---- the record file ------------------------------------------------------

uint32_t LoadLE32(const unsigned char* p) {
  // The casts come before the shifts, because a byte from 0x80 up shifted by 24 would not fit a
  // signed int. The bytes 2C 01 00 00 give 300.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A plain text search, not an XML parse: it returns the first match in the text, with entities
// left as written. A missing attribute gives an empty string.
std::string Attribute(const std::string& xml, const char* name) {
  // The leading space makes the whole attribute name match, so that "Name" is not found at the end
  // of a longer one.
  const std::string key = std::string(" ") + name + "=\"";
  const size_t at = xml.find(key);
  if (at == std::string::npos) return std::string();
  const size_t begin = at + key.size();
  return xml.substr(begin, xml.find('"', begin) - begin);
}

void ShowRecords(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "vexo_demo: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) != 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);

  std::printf("record file %s: %zu bytes\n", path.c_str(), bytes.size());
  std::string registry;
  size_t at = 0;
  int number = 0;
  // A record is a little-endian XML length, the XML, a resource length and the resource. With 100
  // bytes of XML and a resource of 28 at offset 0, the second length is at 104, the resource at
  // 108 and the next record at 136.
  while (at + 4 <= bytes.size()) {
    const uint32_t xmlLength = LoadLE32(&bytes[at]);
    // The 8 covers both length fields, so the resource length can be read below without passing
    // the end.
    if (at + 8 + xmlLength > bytes.size()) break;
    const std::string xml(bytes.begin() + at + 4, bytes.begin() + at + 4 + xmlLength);
    const uint32_t resourceLength = LoadLE32(&bytes[at + 4 + xmlLength]);
    const size_t resourceAt = at + 8 + xmlLength;
    // Leaving here keeps the offset at the start of the incomplete record, which the check after
    // the loop then notices.
    if (resourceAt + resourceLength > bytes.size()) break;
    const std::string resource(bytes.begin() + resourceAt, bytes.begin() + resourceAt + resourceLength);
    std::printf("  record %d: %-16s XML %u bytes, resource %u bytes\n", ++number,
                Attribute(xml, "Identity").c_str(), xmlLength, resourceLength);
    // Each match replaces the one before, so the registry that stands last in the file is printed.
    // A resource shorter than five bytes just fails the comparison.
    if (resource.compare(0, 5, "<?xml") == 0 && resource.find("<MasterRegistry") != std::string::npos) {
      registry = resource;
    }
    at = resourceAt + resourceLength;
  }
  // Equal only when the last record ends exactly at the end of the file; one to three stray bytes
  // are caught here as well.
  if (at != bytes.size()) {
    std::fprintf(stderr, "vexo_demo: the record file ends in a broken record\n");
    std::exit(1);
  }
  std::printf("\nmaster registry committed last:\n%s", registry.c_str());
}

// ---- the network target ---------------------------------------------------

std::string Property(IuxAssembly* a, HRESULT (IuxAssembly::*get)(VEXO_WCHAR**)) {
  // The getter's result is not looked at: if it leaves the pointer null, Narrow gives an empty
  // string and the free does nothing.
  VEXO_WCHAR* text = nullptr;
  (a->*get)(&text);
  std::string out = Narrow(text);
  FreeModuleString(text);
  return out;
}

// What the endpoint read from the target's master registry at its lock.
void ShowDeployed(IuxAssemblyHostEndPoint2* ep) {
  // The caller owns the array and one reference to each assembly in it, so each is released in the
  // loop and the array is freed afterwards.
  IuxAssembly** all = nullptr;
  uint32_t count = 0;
  Check("GetAllDeployedAssemblies", ep->GetAllDeployedAssemblies(&all, &count));
  std::printf("the target's master registry holds %u assemblies:\n", count);
  for (uint32_t i = 0; i < count; ++i) {
    VEXO_WCHAR** dependencies = nullptr;
    uint32_t n = 0;
    all[i]->GetDependencies(&dependencies, &n);
    std::string list;
    for (uint32_t d = 0; d < n; ++d) {
      list += (d == 0 ? "" : ", ") + Narrow(dependencies[d]);
      // The strings have a length prefix and the array around them has none, hence two ways of
      // freeing. Swapping them would give free a wrong address.
      FreeModuleString(dependencies[d]);
    }
    std::free(dependencies);
    // The temporary strings live until the end of the full expression, so their c_str() pointers
    // hold for the whole printf.
    std::printf("  %-14s %-7s signature %-16s needs %s\n", Property(all[i], &IuxAssembly::GetIdentity).c_str(),
                Property(all[i], &IuxAssembly::GetVersion).c_str(),
                Property(all[i], &IuxAssembly::GetSignature).c_str(), n == 0 ? "-" : list.c_str());
    all[i]->Release();
  }
  std::free(all);
  std::printf("\n");
}

void NetworkDemo(const std::string& host) {
  std::printf("vexo demo: network endpoint \"DemoRig\" to %s\n\n", host.c_str());
  static const AssemblySpec kSpecs[] = {
      {"vexo.runtime", "Runtime", "3.2.0", {nullptr, nullptr, nullptr}},
      {"vexo.motion", "Motion library", "1.4.1", {"vexo.runtime", nullptr, nullptr}},
      {"vexo.comm", "Communication library", "2.0.3", {"vexo.runtime", nullptr, nullptr}},
      {"vexo.app.cell", "Cell application", "0.9.0", {"vexo.motion", "vexo.comm", nullptr}},
  };
  IuxAssemblyHostEndPoint2* ep = nullptr;
  // The second argument selects the kind of endpoint: 0 here with a host, 1 in main with a
  // directory.
  Check("CreateAssemblyHostEndPoint2", CreateAssemblyHostEndPoint2(u"DemoRig", 0, Wide(host.c_str()).c_str(), &ep));
  Check("LockTarget", ep->LockTarget());
  std::vector<Item> items;
  // Runs backwards so that the application is queued before the assemblies it needs. The 3 is the
  // last index of kSpecs and has to follow the table.
  for (int i = 3; i >= 0; --i) items.push_back({MakeAssembly(kSpecs[i]), VEXO_DEPLOY_STATE_DEPLOY});
  Deploy(ep, "lock 1, transaction 1", items);
  for (const Item& item : items) item.package->Release();
  Check("UnlockTarget", ep->UnlockTarget());

  // A second lock reads the registry back from the target, with the
  // signatures the target changed (its updated signatures) in place.
  Check("LockTarget", ep->LockTarget());
  std::printf("lock 2:\n");
  ShowDeployed(ep);
  // The identity is the one deployed under lock 1 with a higher version, so this replaces 1.4.1
  // instead of adding a fifth assembly.
  static const AssemblySpec kMotion2 = {"vexo.motion", "Motion library", "1.5.0", {"vexo.runtime", nullptr, nullptr}};
  IuxAssembly* motion = MakeAssembly(kMotion2);
  Deploy(ep, "lock 2, transaction 2", {{motion, VEXO_DEPLOY_STATE_DEPLOY}});
  motion->Release();

  int32_t status = 0;
  IuxAssembly* uploaded = nullptr;
  // Hands back a package with a reference of its own, released below once its resource has been
  // printed.
  Check("Upload", ep->Upload(u"vexo.motion", &uploaded, &status));
  uint8_t* data = nullptr;
  uint32_t size = 0;
  Check("GetResource", uploaded->GetResource(&data, &size));
  // The precision limits the output to size bytes, as the payload has no terminator.
  std::printf("uploaded vexo.motion %s: \"%.*s\"\n\n", Property(uploaded, &IuxAssembly::GetVersion).c_str(),
              static_cast<int>(size), reinterpret_cast<const char*>(data));
  // A resource is a plain block without a length prefix, so it goes to free as it is.
  std::free(data);
  uploaded->Release();
  // The application goes, and with it what only it needed.
  Check("AddItemToUndeploy", ep->AddItemToUndeploy(u"vexo.app.cell", nullptr));
  uint32_t count = 0;
  Check("BeginUndeployTransaction", ep->BeginUndeployTransaction(&count, &status));
  std::printf("lock 2, transaction 3 (undeploy vexo.app.cell): %u item(s)\n", count);
  // Undeploying is driven by the count from the begin call, unlike Deploy, which runs until the
  // endpoint reports the end.
  for (uint32_t i = 0; i < count; ++i) {
    _currentItemStatus itemStatus = VEXO_ITEM_STATUS_UNINSTALLED;
    VEXO_WCHAR* name = nullptr;
    const HRESULT hr = ep->UndeployNextItem(&itemStatus, &name, &status);
    // Printed before the result is checked, so that a failing item is still named.
    std::printf("  %-12s %s\n", ItemWord(itemStatus), Narrow(name).c_str());
    FreeModuleString(name);
    Check("UndeployNextItem", hr);
  }
  Check("EndUndeployTransaction", ep->EndUndeployTransaction(&status));
  std::printf("  committed\n\n");

  Check("UnlockTarget", ep->UnlockTarget());

  // ShowDeployed lists what was read at the lock, so a third lock is needed to see what the
  // undeploy left.
  Check("LockTarget", ep->LockTarget());
  std::printf("lock 3:\n");
  ShowDeployed(ep);
  Check("UnlockTarget", ep->UnlockTarget());
  ep->Release();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--network") == 0) {
    NetworkDemo(argv[2]);
    return 0;
  }
  const std::string directory = argc > 1 ? argv[1] : "demo-target";
  // An existing directory is accepted, so the demo can run again on the same target. Only the last
  // path component is created; a missing parent is an error.
  if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "vexo_demo: cannot create %s: %s\n", directory.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("vexo demo: file endpoint \"DemoRig\" in %s\n\n", directory.c_str());

  IuxAssemblyHostEndPoint2* ep = nullptr;
  Check("CreateAssemblyHostEndPoint2",
        CreateAssemblyHostEndPoint2(u"DemoRig", 1, Wide(directory.c_str()).c_str(), &ep));
  Check("LockTarget", ep->LockTarget());

  static const AssemblySpec kSpecs[] = {
      {"vexo.runtime", "Runtime", "3.2.0", {nullptr, nullptr, nullptr}},
      {"vexo.motion", "Motion library", "1.4.1", {"vexo.runtime", nullptr, nullptr}},
      {"vexo.comm", "Communication library", "2.0.3", {"vexo.runtime", nullptr, nullptr}},
      {"vexo.app.cell", "Cell application", "0.9.0", {"vexo.motion", "vexo.comm", nullptr}},
  };
  std::vector<IuxAssembly*> packages;
  // Keeps the order of kSpecs, so index 0 is the runtime and 3 the application in the call below.
  for (const AssemblySpec& spec : kSpecs) packages.push_back(MakeAssembly(spec));

  // Handed over in any order: the endpoint installs dependencies first.
  Deploy(ep, "transaction 1", {{packages[3], VEXO_DEPLOY_STATE_DEPLOY},
                               {packages[1], VEXO_DEPLOY_STATE_DEPLOY},
                               {packages[2], VEXO_DEPLOY_STATE_DEPLOY},
                               {packages[0], VEXO_DEPLOY_STATE_DEPLOY}});

  // A new diagnostics assembly, and the runtime that the controller's image
  // brought in a newer version, recorded without being sent.
  static const AssemblySpec kDiagnostics = {
      "vexo.diag", "Diagnostics", "1.0.0", {"vexo.comm", "vexo.runtime", nullptr}};
  // Same identity as the runtime of transaction 1 with a higher version.
  static const AssemblySpec kRuntime = {"vexo.runtime", "Runtime", "3.3.0", {nullptr, nullptr, nullptr}};
  IuxAssembly* diagnostics = MakeAssembly(kDiagnostics);
  IuxAssembly* runtime = MakeAssembly(kRuntime);
  Deploy(ep, "transaction 2", {{diagnostics, VEXO_DEPLOY_STATE_DEPLOY},
                               {runtime, VEXO_DEPLOY_STATE_RECORD}});

  Check("UnlockTarget", ep->UnlockTarget());
  ep->Release();
  for (IuxAssembly* p : packages) p->Release();
  diagnostics->Release();
  runtime->Release();

  // Read only after the endpoint has been unlocked and released, so the file is looked at once the
  // demo's own use of it is over.
  ShowRecords(directory + "/assemblyHWConfig.bin");
  return 0;
}
