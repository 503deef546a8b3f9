// A status sink that takes nothing and counts nothing: its holder
// guarantees its lifetime.
#pragma once

#include "qo/orvel/requests/IStatusWritable.h"
#include "qo/vok/RefCounted.h"

namespace qo {
namespace orvel {
namespace requests {

class StaticStatusWritable
    : public vok::RefCountedImplementation<IStatusWritable, vok::RefCountedStaticPolicy> {
 public:
  void setStatus(ConnectionStatus status, vok::u32 code, const vok::WString& message) override;
  void setProgress(const vok::WString& text1, vok::u32 number1, vok::u32 number2, const vok::WString& text2,
                   vok::u32 number3, vok::u32 number4) override;
  void setReturnValue(const VarData& value) override;
  bool isRequestDead() override;  // false
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo
