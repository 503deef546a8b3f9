// Interfaces of the test module, seen alike by the module and the tests.
#pragma once

#include "qo/vok/RefCounted.h"
#include "qo/vok/Types.h"

namespace qo_test_module {

// What the factory makes, by the version it is asked for.
enum FactoryVersion : qo::vok::u32 {
  kMakeValue = 1,            // an IValue, status 0
  kMakeNothing = 2,          // no object, status 0
  kMakeValueButFail = 3,     // an IValue, status kFactoryFailure
  kMakeOther = 4,            // an IOther, status 0
  kMakeNothingButFalse = 5,  // no object, status 1
};
const qo::vok::i32 kFactoryFailure = -7;
const qo::vok::i32 kValue = 42;

class IValue : public qo::vok::RefCountedInterface<IValue> {
 public:
  virtual qo::vok::i32 value() = 0;

 protected:
  ~IValue() = default;
};

class IOther : public qo::vok::RefCountedInterface<IOther> {
 public:
  virtual void other() = 0;

 protected:
  ~IOther() = default;
};

// Exported by the module: objects alive now.
typedef int (*LiveObjectsFn)();
const char kLiveObjectsName[] = "qoTestModuleLiveObjects";

}  // namespace qo_test_module
