// The sink into which a request's status is written.
#pragma once

#include "qo/orvel/requests/ConnectionStatus.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

class VarData;

namespace qo {
namespace orvel {
namespace requests {

class IStatusWritable : public vok::RefCountedInterface<IStatusWritable> {
 public:
  virtual void setStatus(ConnectionStatus status, vok::u32 code, const vok::WString& message) = 0;
  virtual void setProgress(const vok::WString& text1, vok::u32 number1, vok::u32 number2,
                           const vok::WString& text2, vok::u32 number3, vok::u32 number4) = 0;
  virtual void setReturnValue(const VarData& value) = 0;
  // True when nobody wants the request's status any longer.
  virtual bool isRequestDead() = 0;
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo
