// Host-only control of the classic networking library's stand-in. A test
// installs a script and answers the library's functions through it; with
// none installed the library behaves as if absent: startup and cleanup do
// nothing, no classifieds object, sockets cannot be made (E_FAIL) and there
// is no service query.
#pragma once

#include <cstdint>

#include "platform/orvel/OrvelLibrary.h"

namespace platform {
namespace orvel {

class ClassicLibraryScript {
 public:
  virtual ~ClassicLibraryScript() = default;

  virtual int32_t startup() { return 0; }
  virtual int32_t cleanup() { return 0; }
  virtual int32_t createClassifieds(IOrvelUnknown** classifieds);
  virtual int32_t newClientSocket(IOrvelSession* session, const qo::vok::WChar* host,
                                  const qo::vok::WChar* serviceName,
                                  const qo::vok::WChar* serviceClass,
                                  IOrvelSocketReceiver* receiver, IOrvelClientSocket** socket);
  virtual int32_t newClientSocketNoBlock(IOrvelSession* session, const qo::vok::WChar* host,
                                         const qo::vok::WChar* serviceName,
                                         const qo::vok::WChar* serviceClass,
                                         IOrvelSocketReceiver* receiver,
                                         IOrvelClientSocketNoBlock** socket);
  virtual IOrvelServiceQuery* newServiceQuery(const qo::vok::WString& host);
};

// The script stays the caller's; null goes back to the absent library.
void setClassicLibraryScript(ClassicLibraryScript* script);

}  // namespace orvel
}  // namespace platform
