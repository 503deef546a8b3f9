/*
 * Keeps a result code with an optional message and detail list, both held as owned heap objects.
 * NewOwned and DeleteOwned pair construction with the foundation heap, and the setters and
 * destructors go through them. Replacements are generally built before the old object is freed, so
 * a failed allocation leaves the old state in place.
 */
#include "qo/vok/StatusChain.h"

#include <new>
#include <utility>

#include "qo/vok/osdep/Allocation.h"

namespace qo {
namespace vok {

namespace {

// Messages and lists live on the foundation heap.
template <class T, class... Args>
T* NewOwned(Args&&... args) {
  void* memory = osdep::MallocOrThrow(sizeof(T));
  // A throwing constructor leaves no object to destroy, but its block must still be given back.
  try {
    return new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    osdep::Free(memory);
    throw;
  }
}

template <class T>
void DeleteOwned(T* p) {
  if (p == nullptr) return;
  p->~T();
  osdep::Free(p);
}

WString* CopyOf(const WString* text) { return text != nullptr ? NewOwned<WString>(*text) : nullptr; }

}  // namespace

constexpr i32 StatusChain::kInitialCode;

StatusChain::Detail::Detail(i32 c, const WString* text) : code(c), message_(CopyOf(text)) {}

StatusChain::Detail::Detail(const Detail& other) : code(other.code), message_(CopyOf(other.message_)) {}

StatusChain::Detail& StatusChain::Detail::operator=(const Detail& other) {
  if (this == &other) return *this;
  // Copied before the old message goes, so a failure leaves this status whole.
  WString* copy = CopyOf(other.message_);
  DeleteOwned(message_);
  message_ = copy;
  code = other.code;
  return *this;
}

StatusChain::Detail::~Detail() { DeleteOwned(message_); }

StatusChain::StatusChain() : code(kInitialCode), message_(nullptr), detail_(nullptr) {}

// The delegated constructor sets the pointers to null, which the assignment reads; once it has
// finished, the destructor also runs if the assignment throws.
StatusChain::StatusChain(const StatusChain& other) : StatusChain() { *this = other; }

StatusChain::~StatusChain() {
  clearMessage();
  clearDetail();
}

void StatusChain::clearMessage() {
  DeleteOwned(message_);
  message_ = nullptr;
}

void StatusChain::setMessage(const WString* text) {
  // The copy comes before the delete, so text may be this chain's own message.
  WString* fresh = text != nullptr ? NewOwned<WString>(*text) : NewOwned<WString>();
  DeleteOwned(message_);
  message_ = fresh;
}

void StatusChain::assignCodeAndMessage(const StatusChain& other) {
  if (this == &other) return;
  // Null stays null here, whereas setMessage would turn it into an empty message.
  if (other.message_ == nullptr) {
    clearMessage();
  } else if (message_ != nullptr) {
    *message_ = *other.message_;
  } else {
    setMessage(other.message_);
  }
  code = other.code;
}

void StatusChain::clearDetail() {
  DeleteOwned(detail_);
  detail_ = nullptr;
}

StatusChain::DetailList& StatusChain::ensureDetail() {
  if (detail_ == nullptr) detail_ = NewOwned<DetailList>();
  return *detail_;
}

void StatusChain::appendDetail(i32 c, const WString* text) {
  // Copies text before ensureDetail, so a failed copy does not leave a new empty list behind.
  const Detail item(c, text);
  ensureDetail().push_back(item);
}

StatusChain& StatusChain::operator=(const StatusChain& other) {
  if (this == &other) return *this;
  // Everything that allocates comes first, the holder of the list included,
  // so that a failure leaves this chain as it was.
  DetailList copy;
  DetailList* holder = detail_;
  if (other.detail_ != nullptr) {
    copy = *other.detail_;
    if (holder == nullptr) holder = NewOwned<DetailList>();
  }
  try {
    assignCodeAndMessage(other);
  } catch (...) {
    // Only a holder made in this call is freed; otherwise it is this chain's own list, which
    // stays.
    if (holder != detail_) DeleteOwned(holder);
    throw;
  }
  if (other.detail_ != nullptr) {
    detail_ = holder;
    // The old entries move into copy and are destroyed on return.
    detail_->swap(copy);
  } else {
    clearDetail();
  }
  return *this;
}

}  // namespace vok
}  // namespace qo
