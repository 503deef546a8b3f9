// The module's exported functions: plain C symbols, the only way in. Each
// turns every exception into a result code before returning to its caller.
#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/ComBoundary.h"
#include "vexo/vexo_host_end.h"

using qo::deploy::GuardedCall;

extern "C" {

VEXO_API HRESULT CreateAssemblyPackage(IuxAssembly** out) {
  return GuardedCall([&] { return CAssemblyPackage::Create(reinterpret_cast<void**>(out)); });
}

}  // extern "C"
