// A request that ended with status 9 and a negative code. what() and
// getErrorCode() are the base class's; the request's code is getCode().
#pragma once

#include "qo/vok/Exception.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {

class ConnectionErrorException : public vok::exception::Exception {
 public:
  ConnectionErrorException(const char* file, vok::u32 line, vok::i32 code);
  ~ConnectionErrorException() override;

  vok::i32 getCode() const { return code_; }

 private:
  vok::i32 code_;
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo
