/*
 * Keeps the description of one assembly: its text fields, a handler GUID, two byte blocks and the
 * set of identities it depends on. Getters hand out blocks and lists as copies the caller must
 * free, while setters replace what is held, so a caller has no pointer into the package through
 * them. Create also records the function table of the objects it makes, and Own compares against
 * it, so Own answers null until Create has made one. AssemblyNode goes through Own to read a
 * package's identity directly instead of asking for a copy. The methods take no lock of their own.
 */
#include "qo/deploy/endpoint/host/AssemblyPackage.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <atomic>

#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "qo/vok/AllocWideString.h"

using qo::deploy::CopyStringOut;
using qo::deploy::GuardedCall;
using qo::vok::WChar;
using qo::vok::WString;

namespace {

// A null value is refused and the field keeps its text; an empty string is stored like any other.
// The assignment may need memory, and an exception leaving a noexcept function would end the
// process, hence the guard.
HRESULT StoreString(WString& field, const WChar* value) noexcept {
  if (value == nullptr) return E_POINTER;
  return GuardedCall([&] {
    field = value;
    return S_OK;
  });
}

// An empty block hands out null with size 0 and succeeds, so that no caller
// sees a zero-byte allocation that happened to fail as out of memory.
HRESULT CopyBlockOut(const uint8_t* block, uint32_t blockSize, uint8_t** data,
                     uint32_t* size) noexcept {
  if (size == nullptr) return E_POINTER;
  // A null data asks for the size alone. Otherwise the caller owns the copy and releases it with
  // free.
  if (data != nullptr) {
    if (blockSize == 0) {
      *data = nullptr;
    } else {
      uint8_t* copy = static_cast<uint8_t*>(std::malloc(blockSize));
      if (copy == nullptr) {
        *data = nullptr;
        // size is left unwritten here, so it means something only on success.
        return E_OUTOFMEMORY;
      }
      std::memcpy(copy, block, blockSize);
      *data = copy;
    }
  }
  *size = blockSize;
  return S_OK;
}

// Replaces the block with a copy of data. The old block goes first, so running out of memory
// leaves the field empty, not as it was. Null data or size 0 just clears it and succeeds, even for
// null data with a size of 16. A null block and a zero size go together throughout.
HRESULT StoreBlock(uint8_t*& block, uint32_t& blockSize, const uint8_t* data,
                   uint32_t size) noexcept {
  std::free(block);
  block = nullptr;
  blockSize = 0;
  if (data == nullptr || size == 0) return S_OK;
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, data, size);
  block = copy;
  blockSize = size;
  return S_OK;
}

}  // namespace

// The blocks must start null, because StoreBlock and the destructor free them without a test.
CAssemblyPackage::CAssemblyPackage()
    : m_handlerId(GUID_NULL),
      m_resource(nullptr),
      m_customMetaData(nullptr),
      m_resourceSize(0),
      m_customMetaDataSize(0) {}

CAssemblyPackage::~CAssemblyPackage() {
  // The blocks come from malloc in StoreBlock, so they go back through free, not delete.
  std::free(m_resource);
  std::free(m_customMetaData);
}

namespace {

// A package is ours when it starts with our function table, as every object
// of the interface starts with its own. Type information cannot tell: an
// object a caller made in C, or built without it, carries none.
std::atomic<const void*> g_ownTable(nullptr);

// Reads the first pointer of the object's IuxAssembly part. Copying the bytes avoids reading the
// object through an unrelated type.
const void* TableOf(const IuxAssembly* object) {
  const void* table = nullptr;
  std::memcpy(&table, object, sizeof table);
  return table;
}

}  // namespace

HRESULT CAssemblyPackage::Create(void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  CQOComObject<CAssemblyPackage>* object = nullptr;
  if (FAILED(CQOComObject<CAssemblyPackage>::CreateInstance(&object))) return E_OUTOFMEMORY;
  // Recorded before the object is handed out, so that Own knows it from its first use. Each call
  // stores the same table and the pointer is only compared, so relaxed order is enough.
  g_ownTable.store(TableOf(object), std::memory_order_relaxed);
  // Held across QueryInterface, which adds the caller's reference. The Release below then leaves
  // that one alone, or destroys the object if the interface was refused.
  object->AddRef();
  const HRESULT hr = object->QueryInterface(IID_IuxAssembly, out);
  object->Release();
  return hr;
}

// Returns the same object without adding a reference: the result lasts only as long as the
// caller's hold on package.
const CAssemblyPackage* CAssemblyPackage::Own(const IuxAssembly* package) noexcept {
  // None of ours made yet: none is ours.
  const void* own = g_ownTable.load(std::memory_order_relaxed);
  // The null test comes before TableOf, which reads the object's memory.
  if (package == nullptr || own == nullptr || TableOf(package) != own) return nullptr;
  return static_cast<const CQOComObject<CAssemblyPackage>*>(package);
}

HRESULT CAssemblyPackage::GetIdentity(WChar** out) noexcept {
  return CopyStringOut(m_identity, out);
}
// An empty identity is accepted here, but AssemblyNode::SetAssembly later refuses a package that
// has one.
HRESULT CAssemblyPackage::SetIdentity(const WChar* value) noexcept {
  return StoreString(m_identity, value);
}
HRESULT CAssemblyPackage::GetOwner(WChar** out) noexcept { return CopyStringOut(m_owner, out); }
HRESULT CAssemblyPackage::SetOwner(const WChar* value) noexcept {
  return StoreString(m_owner, value);
}
HRESULT CAssemblyPackage::GetName(WChar** out) noexcept { return CopyStringOut(m_name, out); }
HRESULT CAssemblyPackage::SetName(const WChar* value) noexcept {
  return StoreString(m_name, value);
}
HRESULT CAssemblyPackage::GetSignature(WChar** out) noexcept {
  return CopyStringOut(m_signature, out);
}
HRESULT CAssemblyPackage::SetSignature(const WChar* value) noexcept {
  return StoreString(m_signature, value);
}
HRESULT CAssemblyPackage::GetVersion(WChar** out) noexcept {
  return CopyStringOut(m_version, out);
}
HRESULT CAssemblyPackage::SetVersion(const WChar* value) noexcept {
  return StoreString(m_version, value);
}
HRESULT CAssemblyPackage::GetDestinationPath(WChar** out) noexcept {
  return CopyStringOut(m_destinationPath, out);
}
HRESULT CAssemblyPackage::SetDestinationPath(const WChar* value) noexcept {
  return StoreString(m_destinationPath, value);
}

HRESULT CAssemblyPackage::GetHandlerId(GUID* out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = m_handlerId;
  return S_OK;
}

HRESULT CAssemblyPackage::SetHandlerId(GUID value) noexcept {
  m_handlerId = value;
  return S_OK;
}

HRESULT CAssemblyPackage::GetResource(uint8_t** data, uint32_t* size) noexcept {
  return CopyBlockOut(m_resource, m_resourceSize, data, size);
}
HRESULT CAssemblyPackage::SetResource(const uint8_t* data, uint32_t size) noexcept {
  return StoreBlock(m_resource, m_resourceSize, data, size);
}
HRESULT CAssemblyPackage::GetCustomMetaData(uint8_t** data, uint32_t* size) noexcept {
  return CopyBlockOut(m_customMetaData, m_customMetaDataSize, data, size);
}
HRESULT CAssemblyPackage::SetCustomMetaData(const uint8_t* data, uint32_t size) noexcept {
  return StoreBlock(m_customMetaData, m_customMetaDataSize, data, size);
}

// A null list asks for the count alone. Otherwise the caller frees each string with FreeWideString
// and then the array with free.
HRESULT CAssemblyPackage::GetDependencies(WChar*** list, uint32_t* count) noexcept {
  if (count == nullptr) return E_POINTER;
  const uint32_t n = static_cast<uint32_t>(m_dependencies.size());
  *count = n;
  if (list == nullptr) return S_OK;
  // Nothing to hand out: null and success, whatever malloc(0) would give.
  if (n == 0) {
    *list = nullptr;
    return S_OK;
  }
  WChar** array = static_cast<WChar**>(std::malloc(static_cast<std::size_t>(n) * sizeof(WChar*)));
  if (array == nullptr) {
    *list = nullptr;
    return E_OUTOFMEMORY;
  }
  uint32_t made = 0;
  for (const WString& dependency : m_dependencies) {
    WChar* copy = AllocWideStringLen(dependency.c_str(), dependency.length());
    // A null copy is a failure only for a text that is not empty; for an empty one it is filed as
    // a null entry.
    if (copy == nullptr && !dependency.empty()) {
      // Only the strings already made are freed, as the rest of the array is uninitialised: if the
      // third of five fails, made is 2 and entries 0 and 1 go.
      for (uint32_t i = 0; i < made; ++i) FreeWideString(array[i]);
      std::free(array);
      *list = nullptr;
      *count = 0;
      return E_OUTOFMEMORY;
    }
    array[made++] = copy;
  }
  *list = array;
  return S_OK;
}

HRESULT CAssemblyPackage::AddDependency(const WChar* identity) noexcept {
  if (identity == nullptr) return E_POINTER;
  const uint32_t length = qo::vok::detail::TextLength(identity);
  // A package may not depend on itself, ignoring case. The test uses the identity held now, so
  // while none is set it is the empty string that is refused.
  if (qo::vok::CompareNoCaseRange(m_identity.begin(), m_identity.end(), identity,
                                  identity + length) == 0) {
    return E_INVALIDARG;
  }
  return GuardedCall([&] {
    // A registry lists dependencies in order, so the hint at the end takes
    // them with one comparison; an identity already there leaves the set as
    // it was.
    const std::size_t before = m_dependencies.size();
    m_dependencies.emplace_hint(m_dependencies.end(), identity, length);
    // emplace_hint does not say whether it inserted, so the size tells: 2 before and 2 after means
    // a duplicate and S_FALSE, 3 after means S_OK.
    return m_dependencies.size() == before ? S_FALSE : S_OK;
  });
}

// An absent identity is an error here, whereas adding one already present is a mere S_FALSE.
HRESULT CAssemblyPackage::DeleteDependency(const WChar* identity) noexcept {
  if (identity == nullptr) return E_POINTER;
  const IdentitySet::iterator at = m_dependencies.find(identity);
  if (at == m_dependencies.end()) return E_INVALIDARG;
  m_dependencies.erase(at);
  return S_OK;
}

HRESULT CAssemblyPackage::DeleteDependencies() noexcept {
  m_dependencies.clear();
  return S_OK;
}
