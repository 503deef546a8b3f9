// The caller's view of a request's status. Releasing the last caller
// reference gives the request up.
#pragma once

#include "qo/orvel/requests/ConnectionStatus.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

class VarData;

namespace qo {
namespace orvel {
namespace requests {

class IStatusReadable : public vok::RefCountedInterface<IStatusReadable> {
 public:
  virtual void getStatus(ConnectionStatus& status, vok::u32& code, vok::WString& message) const = 0;
  // In the order of IStatusWritable::setProgress.
  virtual void getProgress(vok::WString& text1, vok::u32& number1, vok::u32& number2, vok::WString& text2,
                           vok::u32& number3, vok::u32& number4) const = 0;
  virtual void getReturnValue(VarData& value) const = 0;
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo
