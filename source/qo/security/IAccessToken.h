// The access token that networking stacks hand to socket owners when a
// connection's credentials change. This system passes it on and never looks
// inside.
#pragma once

#include "qo/vok/RefCounted.h"

namespace qo {
namespace security {

class IAccessToken : public vok::RefCountedInterface<IAccessToken> {
 protected:
  ~IAccessToken() = default;
};

}  // namespace security
}  // namespace qo
