#include "qo/deploy/endpoint/host/QOMutex.h"

#include <cstdlib>

#include "platform/vxworks.h"

struct CQOMutex::Impl {
  uint32_t reserved0;
  uint32_t reserved1;
  SEM_ID sem;
};

CQOMutex::CQOMutex()
    : m_impl(static_cast<Impl*>(std::calloc(1, sizeof(Impl)))) {
  // Without a block there is nothing to guard: nothing takes this mutex.
  if (m_impl != nullptr) {
    m_impl->sem = semMCreate(SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE);
  }
}

CQOMutex::~CQOMutex() {
  if (m_impl == nullptr) return;
  if (m_impl->sem != nullptr) semDelete(m_impl->sem);
  std::free(m_impl);
}

CQOMutex g_InterLockedIncDec;
