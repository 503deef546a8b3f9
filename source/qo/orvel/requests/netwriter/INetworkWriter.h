// The process-wide object that the polling task drives.
#pragma once

#include "qo/vok/RefCounted.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netwriter {

class INetworkWriter : public vok::RefCountedInterface<INetworkWriter> {
 public:
  // One polling pass over every writer.
  virtual void process() = 0;
};

}  // namespace netwriter
}  // namespace requests
}  // namespace orvel
}  // namespace qo
