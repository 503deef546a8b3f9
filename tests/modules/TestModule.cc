// A loadable module for the shared-library tests. It stands alone: it links
// nothing of the system and touches the status only through its code.
#include <atomic>

#include "TestModuleInterfaces.h"
#include "qo/vok/StatusChain.h"

namespace {

std::atomic<int> g_live(0);

template <class I>
class Counted : public I {
 public:
  Counted() { ++g_live; }
  virtual ~Counted() { --g_live; }
  void addRef() override { ++count_; }
  void release() override {
    if (--count_ == 0) delete this;
  }

 private:
  std::atomic<int> count_{0};
};

class Value : public Counted<qo_test_module::IValue> {
 public:
  qo::vok::i32 value() override { return qo_test_module::kValue; }
};

class Other : public Counted<qo_test_module::IOther> {
 public:
  void other() override {}
};

}  // namespace

namespace qo {
namespace orvelXT {
struct XTCore {
  __attribute__((visibility("default"))) static qo::vok::IRefCounted* GetInterface(
      unsigned long version, qo::vok::StatusChain& status);
};

qo::vok::IRefCounted* XTCore::GetInterface(unsigned long version, qo::vok::StatusChain& status) {
  using namespace qo_test_module;
  switch (version) {
    case kMakeValue:
      status.code = 0;
      return new Value;
    case kMakeNothing:
      status.code = 0;
      return nullptr;
    case kMakeValueButFail:
      status.code = kFactoryFailure;
      return new Value;
    case kMakeOther:
      status.code = 0;
      return new Other;
    default:
      status.code = 1;
      return nullptr;
  }
}
}  // namespace orvelXT
}  // namespace qo

extern "C" __attribute__((visibility("default"))) int qoTestModuleLiveObjects() {
  return g_live.load();
}
