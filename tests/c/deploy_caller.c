/* A caller written in C that knows only the public header and the module's
   exported functions: it fills packages and deploys them into a file
   endpoint through the interfaces' function tables, then reads the record
   file back.
     deploy_caller DIRECTORY */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "vexo/vexo_host_end.h"

/* Exercises the module through its C function tables and counts each check as passed or failed;
   main turns the two totals into a line of output and an exit status. Packages tests one package
   on its own, Deploy takes two packages through a file endpoint and parses the file it leaves, and
   DeployForeign runs a transaction with a package whose function table is defined here. Endpoint
   calls follow a fixed order: lock, add, begin, deploy, end, unlock, release. A failed check does
   not stop the run, so some pointers are tested again before use. */
static int g_passed;
static int g_failed;

/* The do-while wrapper makes the macro a single statement, so it can follow an if without braces. */
#define CHECK(cond)                                                  \
  do {                                                               \
    if (cond) {                                                      \
      ++g_passed;                                                    \
    } else {                                                         \
      ++g_failed;                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                \
  } while (0)

/* The result is stored first so that a call with side effects runs once, although its value is
   compared and may be printed. The expected value can be evaluated twice, so pass a constant. */
#define CHECK_HR(expr, expected)                                                         \
  do {                                                                                   \
    const HRESULT hr_ = (expr);                                                          \
    if (hr_ == (expected)) {                                                             \
      ++g_passed;                                                                        \
    } else {                                                                             \
      ++g_failed;                                                                        \
      fprintf(stderr, "%s:%d: %s returned 0x%08X, not 0x%08X\n", __FILE__, __LINE__, #expr, \
              (unsigned)hr_, (unsigned)(expected));                                      \
    }                                                                                    \
  } while (0)

/* A caller-owned string: its character count is stored just before it. */
static int TextIs(VEXO_WCHAR* s, const char* expected) {
  /* Copied out with memcpy, so the read does not depend on the alignment or type of the bytes
     before the text. */
  uint32_t stored;
  size_t i, n = strlen(expected);
  int same = s != NULL;
  /* Null fails the check here, before any address is computed from it. */
  if (!same) return 0;
  memcpy(&stored, (unsigned char*)s - 4, sizeof stored);
  same = stored == n;
  /* Runs to i == n so that the terminating zero is compared too: "Lib" takes four comparisons.
     Unequal counts skip the loop, which keeps it inside the string. The cast through unsigned char
     stops bytes above 127 from being sign-extended. */
  for (i = 0; same && i <= n; ++i) same = s[i] == (VEXO_WCHAR)(unsigned char)expected[i];
  /* The block starts at the count, four bytes before the text, so that address is the one to free.
     The string is gone after this call whether it matched or not; a caller must not use it again. */
  free((unsigned char*)s - 4);
  return same;
}

/* Returns a package holding one reference, which the caller must release. A null dependency means
   none is added. Without a package the program exits, as each later step would go through its
   table. */
static IuxAssembly* NewPackage(const VEXO_WCHAR* identity, const VEXO_WCHAR* dependency) {
  static const GUID handler = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  IuxAssembly* p = NULL;
  CHECK_HR(CreateAssemblyPackage(&p), S_OK);
  if (p == NULL) exit(1);
  CHECK_HR(p->lpVtbl->SetIdentity(p, identity), S_OK);
  CHECK_HR(p->lpVtbl->SetHandlerId(p, handler), S_OK);
  if (dependency != NULL) CHECK_HR(p->lpVtbl->AddDependency(p, dependency), S_OK);
  return p;
}

/* Builds the value byte by byte, so the result is the same on any host byte order: 03 01 00 00
   gives 3 + 256 = 259. The casts come before the shifts so that a high top byte is not shifted
   into the sign bit of an int. */
static uint32_t LE32(const unsigned char* b) {
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

/* Follows one package from creation to its last release, setting values and reading them back. The
   reference counts are exact, so a further QueryInterface needs its own Release or the final check
   for 0 fails. */
static void Packages(void) {
  IuxAssembly* p = NewPackage(u"Lib", NULL);
  void* other = NULL;
  VEXO_WCHAR* text = NULL;
  GUID g;
  uint8_t* data = NULL;
  uint32_t size = 0;
  VEXO_WCHAR** list = NULL;
  uint32_t count = 0;
  const uint8_t bytes[3] = {1, 2, 3};

  CHECK_HR(p->lpVtbl->QueryInterface(p, &IID_IuxAssembly, &other), S_OK);
  CHECK(other == (void*)p);
  /* The successful query raised the count from 1 to 2; giving that reference back leaves 1. */
  CHECK(p->lpVtbl->Release(p) == 1);
  /* Starts from a non-null value so that the check after the refused query proves the module
     cleared it. */
  other = (void*)p;
  CHECK_HR(p->lpVtbl->QueryInterface(p, &IID_IuxAssemblySender, &other), E_NOINTERFACE);
  CHECK(other == NULL);

  CHECK_HR(p->lpVtbl->GetIdentity(p, &text), S_OK);
  CHECK(TextIs(text, "Lib"));
  CHECK_HR(p->lpVtbl->SetName(p, u"Library"), S_OK);
  CHECK_HR(p->lpVtbl->GetName(p, &text), S_OK);
  CHECK(TextIs(text, "Library"));
  /* The owner was never set; it must read back as an empty string, not as null. */
  CHECK_HR(p->lpVtbl->GetOwner(p, &text), S_OK);
  CHECK(TextIs(text, ""));
  CHECK_HR(p->lpVtbl->GetHandlerId(p, &g), S_OK);
  CHECK(g.Data1 == 0x11111111 && g.Data2 == 0x2222 && g.Data4[7] == 0x55);
  CHECK_HR(p->lpVtbl->SetResource(p, bytes, 3), S_OK);
  CHECK_HR(p->lpVtbl->GetResource(p, &data, &size), S_OK);
  CHECK(size == 3 && data != NULL && memcmp(data, bytes, 3) == 0);
  /* Resource bytes have no count in front of them, unlike strings, so the pointer is freed as it
     came. */
  free(data);
  CHECK_HR(p->lpVtbl->AddDependency(p, u"gamma"), S_OK);
  CHECK_HR(p->lpVtbl->AddDependency(p, u"Beta"), S_OK);
  /* Names compare without regard to case: BETA repeats Beta and gives S_FALSE without a new entry,
     and lib on the next line is refused because it is the package's own identity, Lib. */
  CHECK_HR(p->lpVtbl->AddDependency(p, u"BETA"), S_FALSE);
  CHECK_HR(p->lpVtbl->AddDependency(p, u"lib"), E_INVALIDARG);
  CHECK_HR(p->lpVtbl->GetDependencies(p, &list, &count), S_OK);
  /* Four calls leave two entries, gamma and Beta. They come back as Beta, gamma, so the order is
     not that of insertion, and the first spelling is kept. */
  CHECK(count == 2);
  if (count == 2 && list != NULL) {
    CHECK(TextIs(list[0], "Beta"));
    CHECK(TextIs(list[1], "gamma"));
  }
  /* TextIs has already freed the two strings; this releases only the array that held them. */
  free(list);
  CHECK(p->lpVtbl->Release(p) == 0);
}

/* Covers the whole life of a file endpoint, including calls made too early or too late, then reads
   the result from disk. The output variables are reused between calls, so the order of calls and
   checks matters. */
static void Deploy(const char* directory) {
  VEXO_WCHAR wide[512];
  size_t i, n = strlen(directory);
  IuxAssemblyHostEndPoint2* ep2 = NULL;
  IuxAssemblyHostEndPoint3* ep = NULL;
  void* other = NULL;
  IuxAssembly* a;
  IuxAssembly* b;
  IuxAssembly** added = NULL;
  uint32_t count = 0;
  int32_t status = 0;
  _currentItemStatus item;
  VEXO_WCHAR* name = NULL;
  char path[600];
  FILE* f;
  unsigned char file[8192];
  size_t size, at = 0, records = 0;
  const char* registry = NULL;
  size_t registrySize = 0;

  /* Keeps room for the terminator: 511 characters fit, 512 do not. The same limit lets the longer
     record file path fit in its 600 bytes. */
  if (n >= sizeof wide / sizeof wide[0]) exit(2);
  for (i = 0; i <= n; ++i) wide[i] = (VEXO_WCHAR)(unsigned char)directory[i];

  /* Kind 7 is refused and must leave the pointer null; kind 1 with a directory gives the file
     endpoint. */
  CHECK_HR(CreateAssemblyHostEndPoint2(u"Rig", 7, wide, &ep2), E_INVALIDARG);
  CHECK(ep2 == NULL);
  CHECK_HR(CreateAssemblyHostEndPoint2(u"Rig", 1, wide, &ep2), S_OK);
  if (ep2 == NULL) exit(1);
  CHECK_HR(ep2->lpVtbl->QueryInterface(ep2, &IID_IuxAssemblyHostEndPoint3, (void**)&ep), S_OK);
  CHECK((void*)ep == (void*)ep2);
  CHECK_HR(ep->lpVtbl->QueryInterface(ep, &IID_IuxAssemblyHostEndPoint, &other), S_OK);
  CHECK(other == (void*)ep);
  /* Creation and two queries make three references on one object. This release leaves 2, and the
     next leaves only the one held through ep. */
  CHECK(ep->lpVtbl->Release(ep) == 2);
  CHECK(ep2->lpVtbl->Release(ep2) == 1);

  a = NewPackage(u"A", u"B");
  b = NewPackage(u"B", NULL);
  CHECK_HR(ep->lpVtbl->CheckLock(ep), S_FALSE);
  /* Packages can be added only under a lock, so the same call fails here and succeeds after
     LockTarget. */
  CHECK_HR(ep->lpVtbl->AddItemToDeploy(ep, a, VEXO_DEPLOY_STATE_DEPLOY), VEXO_E_WRONG_STATE);
  CHECK_HR(ep->lpVtbl->LockTarget(ep), S_OK);
  CHECK_HR(ep->lpVtbl->CheckLock(ep), S_OK);
  /* A goes in first although it depends on B, so that the deploy order checked later can only come
     from the dependency. */
  CHECK_HR(ep->lpVtbl->AddItemToDeploy(ep, a, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  CHECK_HR(ep->lpVtbl->AddItemToDeploy(ep, b, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  CHECK_HR(ep->lpVtbl->AddItemToDeploy(ep, b, VEXO_DEPLOY_STATE_DEPLOY), S_FALSE);
  CHECK_HR(ep->lpVtbl->GetItemsAddedForDeploy(ep, &added, &count), S_OK);
  CHECK(count == 2 && added != NULL && added[0] == a && added[1] == b);
  /* The array holds a reference to each package. Skipping these releases would make the final
     counts of a and b nonzero. */
  for (i = 0; added != NULL && i < count; ++i) added[i]->lpVtbl->Release(added[i]);
  free(added);

  CHECK_HR(ep->lpVtbl->BeginDeployTransaction(ep, &count, &status), S_OK);
  CHECK(count == 2);
  CHECK_HR(ep->lpVtbl->DeployNextItem(ep, &item, &name, &status), S_OK);
  CHECK(item == VEXO_ITEM_STATUS_INSTALLED && TextIs(name, "B"));
  CHECK_HR(ep->lpVtbl->DeployNextItem(ep, &item, &name, &status), S_OK);
  CHECK(item == VEXO_ITEM_STATUS_INSTALLED && TextIs(name, "A"));
  /* The previous name was freed by TextIs. Clearing the pointer shows that the call at the end of
     the list hands out no string. */
  name = NULL;
  CHECK_HR(ep->lpVtbl->DeployNextItem(ep, &item, &name, &status), VEXO_E_NO_MORE_DEPLOY_ITEMS);
  CHECK(name == NULL);
  CHECK_HR(ep->lpVtbl->EndDeployTransaction(ep, &status), S_OK);
  CHECK_HR(ep->lpVtbl->GetTargetIp(ep, &name), E_NOTIMPL);
  /* Accepts null for each output here. The record check below still expects B and A in the file
     afterwards. */
  CHECK_HR(ep->lpVtbl->UndeployAll(ep, NULL, NULL, NULL, NULL, NULL), S_OK);
  CHECK_HR(ep->lpVtbl->SetDeployDialogSite(ep, NULL), VEXO_E_NOT_SUPPORTED);
  CHECK_HR(ep->lpVtbl->UnlockTarget(ep), S_OK);
  CHECK_HR(ep->lpVtbl->UnlockTarget(ep), VEXO_E_NO_TRANSACTION);
  CHECK(ep->lpVtbl->Release(ep) == 0);
  /* A count of 0 proves that the endpoint dropped its own references to the packages by the time
     it was released. */
  CHECK(a->lpVtbl->Release(a) == 0);
  CHECK(b->lpVtbl->Release(b) == 0);

  /* Three records: B, A and the master registry; lengths little-endian. */
  snprintf(path, sizeof path, "%s/assemblyHWConfig.bin", directory);
  f = fopen(path, "rb");
  CHECK(f != NULL);
  if (f == NULL) return;
  size = fread(file, 1, sizeof file, f);
  fclose(f);
  /* Each record is a length, the XML, a second length and the resource, so it takes 8 bytes plus
     both contents. With 10 bytes of XML and 3 of resource, the second length is at offset 14, the
     resource at 18 and the next record at 21. */
  while (at + 8 <= size) {
    const uint32_t xml = LE32(file + at);
    uint32_t resource;
    /* Each length is tested against the bytes read before it is used as an offset. A record that
       does not fit ends the walk early, and the check that at equals size then fails. */
    if (at + 8 + xml > size) break;
    resource = LE32(file + at + 4 + xml);
    if (at + 8 + xml + resource > size) break;
    /* Overwritten on each pass, so after the loop it points at the resource of the last record,
       the master registry. */
    registry = (const char*)file + at + 8 + xml;
    registrySize = resource;
    at += 8 + xml + resource;
    ++records;
  }
  CHECK(at == size);
  CHECK(records == 3);
  CHECK(registry != NULL && registrySize > 40 && memcmp(registry, "<?xml", 5) == 0);
}

/* A package the caller made itself: its own function table, behind a word
   that holds no type information (as an object built without any has),
   each slot answering through a package of the module. */
typedef struct ForeignPackage {
  /* Must stay the first member: the module gets this struct as an IuxAssembly pointer and finds
     the table at its start. */
  const IuxAssemblyVtbl* lpVtbl;
  /* Only counted, never used to free anything, because the struct is a local variable of
     DeployForeign. */
  uint32_t refs;
  IuxAssembly* inner;
} ForeignPackage;

/* Forwarding functions must pass the inner package as This too, since the module's functions
   expect their own object and not this struct. */
static IuxAssembly* InnerOf(IuxAssembly* This) { return ((ForeignPackage*)This)->inner; }

/* Answers for itself and does not ask the inner package, so a caller that queries keeps holding
   the foreign object and its count. */
static HRESULT FQueryInterface(IuxAssembly* This, const IID* iid, void** out) {
  if (memcmp(iid, &IID_IUnknown, sizeof *iid) != 0 && memcmp(iid, &IID_IuxAssembly, sizeof *iid) != 0) {
    *out = NULL;
    return E_NOINTERFACE;
  }
  *out = This;
  ++((ForeignPackage*)This)->refs;
  return S_OK;
}
static uint32_t FAddRef(IuxAssembly* This) { return ++((ForeignPackage*)This)->refs; }
static uint32_t FRelease(IuxAssembly* This) { return --((ForeignPackage*)This)->refs; }
/* Pastes F before the method name, so GetName becomes FGetName, calling the same slot of the inner
   package. Strings it returns are allocated by the module and freed by whoever called. */
#define FORWARD_TEXT(name)                                        \
  static HRESULT F##name(IuxAssembly* This, VEXO_WCHAR** out) {   \
    return InnerOf(This)->lpVtbl->name(InnerOf(This), out);       \
  }
FORWARD_TEXT(GetIdentity)
FORWARD_TEXT(GetOwner)
FORWARD_TEXT(GetName)
FORWARD_TEXT(GetSignature)
FORWARD_TEXT(GetVersion)
FORWARD_TEXT(GetDestinationPath)
#define FORWARD_SET_TEXT(name)                                         \
  static HRESULT F##name(IuxAssembly* This, const VEXO_WCHAR* value) { \
    return InnerOf(This)->lpVtbl->name(InnerOf(This), value);          \
  }
FORWARD_SET_TEXT(SetIdentity)
FORWARD_SET_TEXT(SetOwner)
FORWARD_SET_TEXT(SetName)
FORWARD_SET_TEXT(SetSignature)
FORWARD_SET_TEXT(SetVersion)
FORWARD_SET_TEXT(SetDestinationPath)
FORWARD_SET_TEXT(AddDependency)
FORWARD_SET_TEXT(DeleteDependency)
static HRESULT FSetHandlerId(IuxAssembly* This, GUID value) {
  return InnerOf(This)->lpVtbl->SetHandlerId(InnerOf(This), value);
}
static HRESULT FSetResource(IuxAssembly* This, const uint8_t* data, uint32_t size) {
  return InnerOf(This)->lpVtbl->SetResource(InnerOf(This), data, size);
}
static HRESULT FSetCustomMetaData(IuxAssembly* This, const uint8_t* data, uint32_t size) {
  return InnerOf(This)->lpVtbl->SetCustomMetaData(InnerOf(This), data, size);
}
static HRESULT FDeleteDependencies(IuxAssembly* This) {
  return InnerOf(This)->lpVtbl->DeleteDependencies(InnerOf(This));
}
static HRESULT FGetHandlerId(IuxAssembly* This, GUID* out) {
  return InnerOf(This)->lpVtbl->GetHandlerId(InnerOf(This), out);
}
static HRESULT FGetResource(IuxAssembly* This, uint8_t** data, uint32_t* size) {
  return InnerOf(This)->lpVtbl->GetResource(InnerOf(This), data, size);
}
static HRESULT FGetDependencies(IuxAssembly* This, VEXO_WCHAR*** list, uint32_t* count) {
  return InnerOf(This)->lpVtbl->GetDependencies(InnerOf(This), list, count);
}
static HRESULT FGetCustomMetaData(IuxAssembly* This, uint8_t** data, uint32_t* size) {
  return InnerOf(This)->lpVtbl->GetCustomMetaData(InnerOf(This), data, size);
}

/* The null word sits directly before the table, so code that looks there for type information
   finds none. The order of these two members must not change. */
static const struct {
  const void* before; /* where a C++ object's table has its type information */
  IuxAssemblyVtbl table;
} kForeign = {NULL,
              {.QueryInterface = FQueryInterface,
               .AddRef = FAddRef,
               .Release = FRelease,
               .GetIdentity = FGetIdentity,
               .SetIdentity = FSetIdentity,
               .GetOwner = FGetOwner,
               .SetOwner = FSetOwner,
               .GetName = FGetName,
               .SetName = FSetName,
               .GetSignature = FGetSignature,
               .SetSignature = FSetSignature,
               .GetVersion = FGetVersion,
               .SetVersion = FSetVersion,
               .GetDestinationPath = FGetDestinationPath,
               .SetDestinationPath = FSetDestinationPath,
               .GetHandlerId = FGetHandlerId,
               .SetHandlerId = FSetHandlerId,
               .GetResource = FGetResource,
               .SetResource = FSetResource,
               .GetDependencies = FGetDependencies,
               .AddDependency = FAddDependency,
               .DeleteDependency = FDeleteDependency,
               .DeleteDependencies = FDeleteDependencies,
               .GetCustomMetaData = FGetCustomMetaData,
               .SetCustomMetaData = FSetCustomMetaData}};

/* The module takes the caller's package as it takes its own: deployed into
   a file endpoint, and every reference it took given back. */
static void DeployForeign(const char* directory) {
  VEXO_WCHAR wide[512];
  size_t i, n = strlen(directory);
  IuxAssemblyHostEndPoint2* ep = NULL;
  ForeignPackage foreign;
  uint32_t count = 0;
  _currentItemStatus item;
  VEXO_WCHAR* name = NULL;

  /* main passes the directory with "/foreign" added, which is 8 characters, so its own argument
     can be at most 503 long to get past this limit. */
  if (n >= sizeof wide / sizeof wide[0]) exit(2);
  for (i = 0; i <= n; ++i) wide[i] = (VEXO_WCHAR)(unsigned char)directory[i];
  /* Points at the table inside kForeign, not at its start, which leaves the null word just in
     front. */
  foreign.lpVtbl = &kForeign.table;
  foreign.refs = 1;
  foreign.inner = NewPackage(u"Foreign", NULL);

  CHECK_HR(CreateAssemblyHostEndPoint2(u"Rig", 1, wide, &ep), S_OK);
  if (ep == NULL) exit(1);
  CHECK_HR(ep->lpVtbl->LockTarget(ep), S_OK);
  CHECK_HR(ep->lpVtbl->AddItemToDeploy(ep, (IuxAssembly*)&foreign, VEXO_DEPLOY_STATE_DEPLOY), S_OK);
  /* Null is passed for the status here and in the later calls, which must work without it. */
  CHECK_HR(ep->lpVtbl->BeginDeployTransaction(ep, &count, NULL), S_OK);
  CHECK(count == 1);
  CHECK_HR(ep->lpVtbl->DeployNextItem(ep, &item, &name, NULL), S_OK);
  CHECK(item == VEXO_ITEM_STATUS_INSTALLED && TextIs(name, "Foreign"));
  CHECK_HR(ep->lpVtbl->EndDeployTransaction(ep, NULL), S_OK);
  CHECK_HR(ep->lpVtbl->UnlockTarget(ep), S_OK);
  CHECK(ep->lpVtbl->Release(ep) == 0);
  /* Back to the 1 set above: each reference the endpoint took on the struct has been returned, and
     this must hold before the struct goes out of scope. */
  CHECK(foreign.refs == 1);
  CHECK(foreign.inner->lpVtbl->Release(foreign.inner) == 0);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  /* A directory left by an earlier run is accepted; other errors end the program with 2, which
     sets them apart from failed checks, reported as 1. */
  if (mkdir(argv[1], 0700) != 0 && errno != EEXIST) {
    perror(argv[1]);
    return 2;
  }
  Packages();
  Deploy(argv[1]);
  {
    /* A subdirectory gives the second endpoint its own files, apart from those Deploy left. */
    char foreign[600];
    snprintf(foreign, sizeof foreign, "%s/foreign", argv[1]);
    if (mkdir(foreign, 0700) != 0 && errno != EEXIST) {
      perror(foreign);
      return 2;
    }
    DeployForeign(foreign);
  }
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
