#include "qo/vok/osdep/CriticalSection.h"

#include "platform/vxworks.h"
#include "qo/vok/osdep/OSException.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {
const char* const kFile = "qo/vok/osdep/CriticalSection";
constexpr u32 kLineCreate = 30;
constexpr int kOptions = SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE;  // 0x0D
}  // namespace

// The kernel mutex is recursive by itself; owner and count are bookkeeping
// for a debugger, written only by the holder.
struct CriticalSection::Record {
  SEM_ID semaphore;
  u32 owner;
  u32 count;
};

CriticalSection::CriticalSection() : record_(new Record{nullptr, 0, 0}) {
  record_->semaphore = semMCreate(kOptions);
  if (record_->semaphore == nullptr) {
    const int err = errnoGet();
    delete record_;
    record_ = nullptr;
    exception::Throw<OSException>(kFile, kLineCreate, NString("semMCreate failed"),
                                  static_cast<u32>(err));
  }
}

CriticalSection::~CriticalSection() {
  if (record_ == nullptr) return;
  semDelete(record_->semaphore);
  delete record_;
  record_ = nullptr;
}

void CriticalSection::enter() {
  semTake(record_->semaphore, WAIT_FOREVER);
  ++record_->count;
  record_->owner = static_cast<u32>(taskIdSelf());
}

void CriticalSection::leave() {
  if (--record_->count == 0) record_->owner = 0;
  semGive(record_->semaphore);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo
