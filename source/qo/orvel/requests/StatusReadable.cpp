/*
 * Hands callers copies of a request's status block and counts their references. addRef and release
 * move the callers' count and the owner's together under one lock, so isUnreferenced can tell that
 * the callers are gone while others still hold the owner.
 */
#include "qo/orvel/requests/StatusReadable.h"

#include "qo/orvel/requests/netwriter/NetworkStatusReader.h"

namespace qo {
namespace orvel {
namespace requests {

// All three are kept as plain pointers and must outlive this object.
StatusReadable::StatusReadable(vok::osdep::CriticalSection* lock, netwriter::NetworkStatusReader* owner,
                               StatusBlock* block)
    : lock_(lock), externalCount_(0), owner_(owner), block_(block) {}

void StatusReadable::addRef() {
  vok::osdep::CriticalSectionLock hold(*lock_);
  ++externalCount_;
  owner_->addRef();
}

void StatusReadable::release() {
  // The lock lives outside the owner, which may go inside the call.
  vok::osdep::CriticalSectionLock hold(*lock_);
  // Lowered before the owner's release, so code reached from there sees the new count; after that
  // call no member may be touched.
  --externalCount_;
  owner_->release();
}

void StatusReadable::getStatus(ConnectionStatus& status, vok::u32& code, vok::WString& message) const {
  vok::osdep::CriticalSectionLock hold(*lock_);
  status = block_->status;
  code = block_->code;
  message = block_->message;
}

void StatusReadable::getProgress(vok::WString& text1, vok::u32& number1, vok::u32& number2, vok::WString& text2,
                                 vok::u32& number3, vok::u32& number4) const {
  // Each getter locks for itself: values of one call belong together, those of two calls may come
  // from different updates.
  vok::osdep::CriticalSectionLock hold(*lock_);
  text1 = block_->progressText1;
  number1 = block_->progressNumber1;
  number2 = block_->progressNumber2;
  text2 = block_->progressText2;
  number3 = block_->progressNumber3;
  number4 = block_->progressNumber4;
}

void StatusReadable::getReturnValue(VarData& value) const {
  vok::osdep::CriticalSectionLock hold(*lock_);
  value = block_->returnValue;
}

bool StatusReadable::isUnreferenced() const {
  vok::osdep::CriticalSectionLock hold(*lock_);
  return externalCount_ == 0;
}

}  // namespace requests
}  // namespace orvel
}  // namespace qo
