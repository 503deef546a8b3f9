// The caller's view of one request's status, embedded in the request's
// status reader. Every reference to it is also a reference to its owner; the
// count of callers' references tells the owner when its request is given up.
// Everything runs under the transport lock, which it takes itself.
#pragma once

#include "qo/orvel/requests/IStatusReadable.h"
#include "qo/orvel/requests/StatusBlock.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/CriticalSection.h"

namespace qo {
namespace orvel {
namespace requests {

namespace netwriter {
class NetworkStatusReader;
}

class StatusReadable : public IStatusReadable {
 public:
  StatusReadable(vok::osdep::CriticalSection* lock, netwriter::NetworkStatusReader* owner, StatusBlock* block);
  StatusReadable(const StatusReadable&) = delete;
  StatusReadable& operator=(const StatusReadable&) = delete;

  void addRef() override;
  // May delete the owner, and this with it.
  void release() override;

  // Status, code and message, whatever the field mask says.
  void getStatus(ConnectionStatus& status, vok::u32& code, vok::WString& message) const override;
  void getProgress(vok::WString& text1, vok::u32& number1, vok::u32& number2, vok::WString& text2,
                   vok::u32& number3, vok::u32& number4) const override;
  void getReturnValue(VarData& value) const override;

  // True when no caller holds a reference.
  bool isUnreferenced() const;

 private:
  vok::osdep::CriticalSection* lock_;
  vok::u32 externalCount_;
  netwriter::NetworkStatusReader* owner_;
  StatusBlock* block_;
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo
