// The classic networking library's functions on this host: each asks the
// installed script, or the absent library's answers.
#include "platform/orvel/OrvelLibrary.h"

#include <atomic>

#include "platform/orvel/OrvelLibraryControl.h"

namespace platform {
namespace orvel {

namespace {

const int32_t kFail = static_cast<int32_t>(0x80004005u);

// A function-local static, so a script can be installed even from another file's static
// initialiser, whatever order they run in.
std::atomic<ClassicLibraryScript*>& Installed() {
  static std::atomic<ClassicLibraryScript*> script(nullptr);
  return script;
}

// Reads the pointer anew for each library call, so a newly installed script answers from the next
// call on. With none installed the base class itself answers, its default methods being the absent
// library.
ClassicLibraryScript& Script() {
  static ClassicLibraryScript absent;
  ClassicLibraryScript* script = Installed().load();
  return script != nullptr ? *script : absent;
}

}  // namespace

// Reports success yet leaves the out pointer unwritten, so the caller must set it to null
// beforehand to see that no object came.
int32_t ClassicLibraryScript::createClassifieds(IOrvelUnknown**) { return 0; }

// Fails without touching the socket pointer or calling the receiver.
int32_t ClassicLibraryScript::newClientSocket(IOrvelSession*, const qo::vok::WChar*,
                                              const qo::vok::WChar*, const qo::vok::WChar*,
                                              IOrvelSocketReceiver*, IOrvelClientSocket**) {
  return kFail;
}

int32_t ClassicLibraryScript::newClientSocketNoBlock(IOrvelSession*, const qo::vok::WChar*,
                                                     const qo::vok::WChar*, const qo::vok::WChar*,
                                                     IOrvelSocketReceiver*,
                                                     IOrvelClientSocketNoBlock**) {
  return kFail;
}

// Null is the whole answer here; this call has no result code.
IOrvelServiceQuery* ClassicLibraryScript::newServiceQuery(const qo::vok::WString&) {
  return nullptr;
}

// Stores the pointer alone. A call that has already loaded the old script goes on using it, so
// that script must outlive such calls.
void setClassicLibraryScript(ClassicLibraryScript* script) { Installed().store(script); }

}  // namespace orvel
}  // namespace platform

extern "C" {

// Startup and cleanup each look the script up for themselves: if it is swapped in between, the new
// one gets the cleanup.
int32_t OrvelSocketStartup() { return platform::orvel::Script().startup(); }

int32_t OrvelSocketCleanup() { return platform::orvel::Script().cleanup(); }

int32_t CreateOrvelClassifieds(IOrvelUnknown** classifieds) {
  return platform::orvel::Script().createClassifieds(classifieds);
}

int32_t NewOrvelClientSocket(IOrvelSession* session, const qo::vok::WChar* host,
                             const qo::vok::WChar* serviceName, const qo::vok::WChar* serviceClass,
                             IOrvelSocketReceiver* receiver, IOrvelClientSocket** socket) {
  return platform::orvel::Script().newClientSocket(session, host, serviceName, serviceClass,
                                                   receiver, socket);
}

int32_t NewOrvelClientSocketNoBlock(IOrvelSession* session, const qo::vok::WChar* host,
                                    const qo::vok::WChar* serviceName,
                                    const qo::vok::WChar* serviceClass,
                                    IOrvelSocketReceiver* receiver,
                                    IOrvelClientSocketNoBlock** socket) {
  return platform::orvel::Script().newClientSocketNoBlock(session, host, serviceName, serviceClass,
                                                          receiver, socket);
}

IOrvelServiceQuery* ubr_NewOrvelServiceQuery(const qo::vok::WString& host) {
  return platform::orvel::Script().newServiceQuery(host);
}

}  // extern "C"
