/*
 * Turns a caught exception into a 32-bit code by testing its dynamic type, foundation classes
 * first, with one general failure code as the fallback.
 */
#include "qo/vok/ExceptionToCode.h"

#include <new>

#include "qo/vok/Exception.h"

namespace qo {
namespace vok {
namespace exception {

u32 ExceptionToCode(const std::exception* e) {
  if (e == nullptr) return 0x80004005u;
  // getErrorCode() is virtual, so the most derived class answers.
  if (const Exception* ours = dynamic_cast<const Exception*>(e)) return ours->getErrorCode();
  if (dynamic_cast<const std::bad_alloc*>(e) != nullptr) return 2;
  return 0x80004005u;
}

}  // namespace exception
}  // namespace vok
}  // namespace qo
