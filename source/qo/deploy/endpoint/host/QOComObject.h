// The COM-style object framework behind every object the module hands out:
// a reference-counted root, the most-derived wrapper that supplies
// IUnknown, and the table-driven QueryInterface.
//
// A COM class T derives first from its interface, then from
// CQOComObjectRootEx<CQOComSingleThreadModel>; it declares a virtual
// destructor, lists its interfaces with QO_BEGIN_COM_MAP ... QO_END_COM_MAP
// and is only ever created as CQOComObject<T>.
#pragma once

#include <cstdint>

#include "qo/vok/Types.h"
#include "vexo/vexo_host_end.h"

// Kinds of an interface map entry; any other kind is the address of a
// QOComEntryFunc.
constexpr uintptr_t kQOComEntryEnd = 0;
constexpr uintptr_t kQOComEntrySimple = 1;

// Called for a function entry as function(object, iid, out, offset).
typedef HRESULT (*QOComEntryFunc)(void* object, const _GUID& iid, void** out, uint32_t offset);

struct QOComIntmapEntry {
  const _GUID* piid;  // null matches every identifier (function entries only)
  uint32_t offset;    // of the interface from the object's address
  uintptr_t kind;
};

// Displacement of a base class inside a derived one, without an object.
template <class Base, class Derived>
inline uint32_t QOComOffsetOfBase() noexcept {
  // Any non-null, suitably aligned address gives the same displacement.
  const uintptr_t probe = 8;
  return static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(static_cast<Base*>(reinterpret_cast<Derived*>(probe))) - probe);
}

// Interface map of a COM class: defines its static _GetEntries() and leaves
// the class in public access. The first entry also answers IID_IUnknown.
#define QO_BEGIN_COM_MAP(cls)                                      \
  typedef cls _QOComMapClass;                                      \
                                                                   \
 public:                                                           \
  static const QOComIntmapEntry* _GetEntries() noexcept {          \
    static const QOComIntmapEntry _entries[] = {
#define QO_COM_INTERFACE_ENTRY_IID(iid, itf) \
  {&(iid), QOComOffsetOfBase<itf, _QOComMapClass>(), kQOComEntrySimple},
#define QO_COM_INTERFACE_ENTRY(itf) QO_COM_INTERFACE_ENTRY_IID(IID_##itf, itf)
#define QO_COM_INTERFACE_ENTRY_FUNC(piid, offset, func) \
  {(piid), (offset), reinterpret_cast<uintptr_t>(static_cast<QOComEntryFunc>(func))},
#define QO_END_COM_MAP()               \
  {nullptr, 0, kQOComEntryEnd}};       \
    return _entries;                   \
  }

class CQOComObjectRootBase {
 public:
  // The walk shared by every class's QueryInterface. A null object, or a map
  // whose first entry is not simple, is a programming error and aborts.
  static HRESULT InternalQueryInterface(void* object, const QOComIntmapEntry* entries,
                                        const _GUID& iid, void** out) noexcept;

  // Ends the process: a broken reference-count or interface-map contract.
  [[noreturn]] static void ContractViolation(const char* what) noexcept;
};

// Plain counts, no locks: each object is used by one task at a time.
class CQOComSingleThreadModel {
 public:
  static uint32_t Increment(uint32_t* count) noexcept { return ++*count; }
  static uint32_t Decrement(uint32_t* count) noexcept { return --*count; }
};

template <class ThreadModel>
class CQOComObjectRootEx : public CQOComObjectRootBase {
 public:
  CQOComObjectRootEx() noexcept = default;
  CQOComObjectRootEx(const CQOComObjectRootEx&) = delete;
  CQOComObjectRootEx& operator=(const CQOComObjectRootEx&) = delete;

  uint32_t InternalAddRef() noexcept {
    if (m_dwRef == 0xFFFFFFFFu) ContractViolation("AddRef on an exhausted count");
    return ThreadModel::Increment(&m_dwRef);
  }

  uint32_t InternalRelease() noexcept {
    if (static_cast<int32_t>(m_dwRef) <= 0) ContractViolation("Release without a reference");
    return ThreadModel::Decrement(&m_dwRef);
  }

 protected:
  ~CQOComObjectRootEx() = default;

  uint32_t m_dwRef = 0;
};

// The most-derived class of every object: implements IUnknown for T over
// T's interface map. RemoteNext is its own last slot, after all of T's.
template <class Base>
class CQOComObject : public Base {
 public:
  CQOComObject() = default;

  // Counts 1 while T's destructor runs, so that a reference taken and given
  // back there cannot destroy the object a second time.
  ~CQOComObject() override { this->m_dwRef = 1; }

  HRESULT QueryInterface(const _GUID& iid, void** out) noexcept override {
    return CQOComObjectRootBase::InternalQueryInterface(static_cast<Base*>(this),
                                                        Base::_GetEntries(), iid, out);
  }

  uint32_t AddRef() noexcept override { return this->InternalAddRef(); }

  uint32_t Release() noexcept override {
    const uint32_t count = this->InternalRelease();
    if (count == 0) delete this;
    return count;
  }

  virtual HRESULT RemoteNext(uint32_t, qo::vok::WChar**, uint32_t*) noexcept { return S_OK; }

  // A new object with count 0: the creator takes the first reference (before
  // any initialisation that may fail, so that Release cleans up). Whatever
  // the allocation or T's constructor throws ends here as E_OUTOFMEMORY.
  static HRESULT CreateInstance(CQOComObject<Base>** out) noexcept {
    if (out == nullptr) CQOComObjectRootBase::ContractViolation("CreateInstance without out");
    CQOComObject<Base>* object = nullptr;
    try {
      object = new CQOComObject<Base>();
    } catch (...) {
      object = nullptr;
    }
    if (object == nullptr) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    if (object->m_dwRef != 0) CQOComObjectRootBase::ContractViolation("new object is referenced");
    *out = object;
    return S_OK;
  }
};

// Assignment of a holding interface pointer: the new value is referenced
// before the old one is given back, so assigning a pointer to itself keeps
// the object alive.
template <class I>
inline I* ComPtrAssign(I** slot, I* p) noexcept {
  if (p != nullptr) p->AddRef();
  if (*slot != nullptr) (*slot)->Release();
  *slot = p;
  return p;
}
