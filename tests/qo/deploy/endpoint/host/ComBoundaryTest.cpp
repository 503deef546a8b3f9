/*
 * Runs a guarded call over bodies that return or throw, and checks which HRESULT the caller gets.
 * One table serves both modes, the default one and the one that keeps only the out-of-memory code,
 * so a row carries an expected answer for each. A last test asks for the translation while no
 * exception is being handled.
 */
#include "qo/deploy/endpoint/host/ComBoundary.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "qo/vok/Exception.h"
#include "qo/vok/osdep/OSException.h"
#include "vexo/vexo_host_end.h"

namespace {

using qo::deploy::GuardedCall;
using qo::deploy::KeptCodes;
namespace ex = qo::vok::exception;

struct ThrowCase {
  const char* what;
  // A body that only throws spells out its HRESULT return type; the deduced type would be void,
  // which this function type does not accept.
  std::function<HRESULT()> body;
  HRESULT expected;
  HRESULT outOfMemoryOnly;  // the XML exports' and file records' narrower answer
};

TEST(ComBoundary, EachEscapingExceptionBecomesItsCode) {
  const ThrowCase cases[] = {
      {"no exception: the body's result", [] { return S_FALSE; }, S_FALSE, S_FALSE},
      {"a body failure passes", [] { return E_ABORT; }, E_ABORT, E_ABORT},
      {"out of memory", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY,
       E_OUTOFMEMORY},
      {"foundation code", []() -> HRESULT { throw ex::Timeout("f", 1); },
       static_cast<HRESULT>(0x8ABC7003u), E_FAIL},
      {"foundation base class", []() -> HRESULT { throw ex::Exception("f", 1); },
       static_cast<HRESULT>(0xFFFFFFFFu), E_FAIL},
      {"stored COM code", []() -> HRESULT { throw ex::COMError("f", 1, E_ABORT); }, E_ABORT,
       E_FAIL},
      // A code that reads as success must not reach the caller as one.
      {"non-negative COM code", []() -> HRESULT { throw ex::COMError("f", 1, 5); }, E_FAIL, E_FAIL},
      {"zero COM code", []() -> HRESULT { throw ex::COMError("f", 1, 0); }, E_FAIL, E_FAIL},
      {"OS exception (42)",
       []() -> HRESULT { throw qo::vok::osdep::OSException("f", 1, "x", 2); }, E_FAIL,
       E_FAIL},
      {"standard exception", []() -> HRESULT { throw std::runtime_error("x"); }, E_FAIL,
       E_FAIL},
      {"not an exception class", []() -> HRESULT { throw 7; }, E_FAIL, E_FAIL},
  };
  // Each body runs twice, once per mode, so it must give the same outcome on a second call.
  for (const ThrowCase& c : cases) {
    EXPECT_EQ(GuardedCall(c.body), c.expected) << c.what;
    EXPECT_EQ(GuardedCall(c.body, KeptCodes::kOutOfMemoryOnly), c.outOfMemoryOnly) << c.what;
  }
}

TEST(ComBoundary, OutsideACatchBlockIsAFailure) {
  EXPECT_EQ(qo::deploy::ResultOfCurrentException(), E_FAIL);
}

}  // namespace
