// The base of every concrete request: the context value, the status sink it
// keeps for its whole life (unused by the transport), an atomic count, and a
// body of one empty versioned section. Concrete requests give the type and
// their own handling, and usually their own body.
#pragma once

#include "qo/orvel/requests/IRequest.h"
#include "qo/orvel/requests/IStatusWritable.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {

class BaseRequest : public vok::RefCountedImplementation<IRequest, vok::RefCountedThreadSafePolicy> {
 public:
  // The count starts at 0; statusSink may be null.
  BaseRequest(vok::u32 contextValue, const vok::SmartPtr<IStatusWritable>& statusSink);
  ~BaseRequest() override;

  vok::u32 getContext() const override;
  vok::u32 serializationSize() const override;  // 6
  void serialize(unsigned char*& cursor, unsigned char const* end) const override;

  const vok::SmartPtr<IStatusWritable>& getStatusSink() const { return statusSink_; }

 private:
  vok::u32 contextValue_;
  vok::SmartPtr<IStatusWritable> statusSink_;
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo
