// The classic networking library for tests: installed as the stand-in's
// script while a ClassicLibraryDouble lives. Its service queries answer as
// the test scripts them.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CoreDouble.h"
#include "platform/orvel/OrvelLibrary.h"
#include "platform/orvel/OrvelLibraryControl.h"
#include "platform/vxworks.h"
#include "qo/vok/RefCounted.h"

namespace socket_test {

// Declared ahead because the query double keeps a reference to it. The query's methods are defined
// at the end, where the library's members are known.
class ClassicLibraryDouble;

// One socket of the library. It keeps the receiver it was made with until it
// goes, so a test may call back after Close as a late library task would.
class ClassicSocketDouble : public IOrvelClientSocketNoBlock {
 public:
  // Takes a reference on the receiver that the destructor gives back, so callbacks stay possible
  // for as long as the socket exists.
  explicit ClassicSocketDouble(IOrvelSocketReceiver* receiver) : receiver(receiver) {
    receiver->AddRef();
  }
  virtual ~ClassicSocketDouble() { receiver->Release(); }

  int32_t QueryInterface(const _GUID&, void**) override { return static_cast<int32_t>(0x80004002u); }
  uint32_t AddRef() override { return ++count; }
  uint32_t Release() override {
    // The result is kept in a local because the count is a member and is gone once the object
    // deletes itself.
    const uint32_t left = --count;
    if (left == 0) delete this;
    return left;
  }
  // Records the bytes and timeout under the lock, then waits outside it while holdSend is set, so
  // a test can read sentData() during a blocked send. The call does not return until the test
  // clears holdSend. The result is read after the wait, so it may be changed meanwhile.
  int32_t Send(const void* data, uint32_t size, uint32_t timeout) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      sent.emplace_back(static_cast<const char*>(data), size);
      sendTimeout = timeout;
    }
    while (holdSend.load()) taskDelay(1);
    return sendResult;
  }
  int32_t Reserved4() override { return 0; }
  int32_t Reserved5() override { return 0; }
  int32_t Reserved6() override { return 0; }
  // An unknown name returns false and leaves the value untouched.
  bool GetProperty(const qo::vok::WChar* name, qo::vok::AutoBuffer& value) override {
    std::lock_guard<std::mutex> guard(lock);
    auto it = properties.find(Narrow(qo::vok::WString(name)));
    if (it == properties.end()) return false;
    value = qo::vok::AutoBuffer(it->second.data(), static_cast<u32>(it->second.size()));
    return true;
  }
  // Only sets a flag. The receiver and the references stay as they are, which is what makes late
  // callbacks possible.
  void Close() override { closed = true; }
  int32_t Reserved9() override { return 0; }
  int32_t Flush() override {
    ++flushes;
    return 0;
  }
  // Records the bytes like Send(), but does not wait on holdSend and leaves sendTimeout alone.
  int32_t SendNoBlock(qo::vok::AutoBuffer& data) override {
    std::lock_guard<std::mutex> guard(lock);
    sent.emplace_back(reinterpret_cast<const char*>(data.data()), data.size());
    return sendResult;
  }
  int32_t FlushBuffer(int32_t& left) override {
    left = remaining;
    return flushResult;
  }

  // The library's callbacks, as its tasks make them.
  void status(uint32_t number, uint32_t code) { receiver->Status(number, code, 0); }
  void receive(const std::string& bytes) {
    qo::vok::AutoBuffer data(bytes.data(), static_cast<u32>(bytes.size()));
    receiver->Receive(data);
  }
  std::vector<std::string> sentData() {
    std::lock_guard<std::mutex> guard(lock);
    return sent;
  }

  IOrvelSocketReceiver* const receiver;
  // Starts at zero, so a new socket has no holder until AddRef() is called; the library double
  // does that twice.
  std::atomic<uint32_t> count{0};
  std::mutex lock;
  std::vector<std::string> sent;
  std::map<std::string, std::string> properties;
  std::atomic<bool> holdSend{false};
  std::atomic<bool> closed{false};
  std::atomic<int> flushes{0};
  uint32_t sendTimeout = 0;
  int32_t sendResult = 0;
  int32_t flushResult = 0;
  int32_t remaining = 0;
};

// A COM-like object counting its references.
class CountedObject : public IOrvelUnknown {
 public:
  int32_t QueryInterface(const _GUID&, void**) override { return static_cast<int32_t>(0x80004002u); }
  uint32_t AddRef() override { return ++count; }
  // Does not delete at zero: the library double holds this object as a plain member, not on the
  // heap.
  uint32_t Release() override { return --count; }
  // Starts at 1 for the object's owner, so a count above 1 means that someone else still holds a
  // reference.
  std::atomic<uint32_t> count{1};
};

// Keeps no answers of its own. Each poll or lookup reads the library's script for its host, so a
// change made by the test shows at the next call. It must not outlive the library double, which it
// reaches by reference.
class ClassicQueryDouble
    : public qo::vok::RefCountedImplementation<IOrvelServiceQuery,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  ClassicQueryDouble(ClassicLibraryDouble& library, const qo::vok::WString& host);
  ~ClassicQueryDouble() override;

  bool poll(u32& code) override;
  qo::vok::Vector<ubr::ServiceData> getServices() override;
  bool lookup(const qo::vok::WString& serviceName, const qo::vok::WString& serviceClass,
              u16 protocol, u32& address, u16& port) override;

  const qo::vok::WString host;

 private:
  ClassicLibraryDouble& library_;
};

class ClassicLibraryDouble : public platform::orvel::ClassicLibraryScript {
 public:
  // Installs this object as the script from construction to destruction, so it has to exist before
  // the code under test calls the library.
  ClassicLibraryDouble() { platform::orvel::setClassicLibraryScript(this); }

  int32_t startup() override {
    std::lock_guard<std::mutex> guard(lock);
    ++startups;
    return 0;
  }
  int32_t cleanup() override {
    std::lock_guard<std::mutex> guard(lock);
    ++cleanups;
    return 0;
  }
  // With giveClassifieds off it still returns 0 and leaves the pointer as the caller set it. The
  // object is handed out without an added reference.
  int32_t createClassifieds(IOrvelUnknown** classifieds) override {
    if (giveClassifieds) *classifieds = &classifiedsObject;
    return 0;
  }
  int32_t newClientSocket(IOrvelSession* session, const qo::vok::WChar* host,
                          const qo::vok::WChar* serviceName, const qo::vok::WChar* serviceClass,
                          IOrvelSocketReceiver* receiver, IOrvelClientSocket** socket) override {
    IOrvelClientSocketNoBlock* made = nullptr;
    const int32_t result =
        newClientSocketNoBlock(session, host, serviceName, serviceClass, receiver, &made);
    if (result >= 0) {
      std::lock_guard<std::mutex> guard(lock);
      blockingMade = true;
    }
    *socket = made;
    return result;
  }
  int32_t newClientSocketNoBlock(IOrvelSession*, const qo::vok::WChar* host,
                                 const qo::vok::WChar* serviceName,
                                 const qo::vok::WChar* serviceClass,
                                 IOrvelSocketReceiver* receiver,
                                 IOrvelClientSocketNoBlock** socket) override {
    std::lock_guard<std::mutex> guard(lock);
    // The attempt and the names are recorded before the failure check, so a test can inspect
    // failed creations too.
    ++socketAttempts;
    lastHost = Narrow(qo::vok::WString(host));
    lastService = Narrow(qo::vok::WString(serviceName));
    lastClass = Narrow(qo::vok::WString(serviceClass));
    // A negative code normally returns with the caller's pointer untouched. With handBackOnFailure
    // set, the same code comes back together with a real socket whose reference the caller has to
    // release.
    if (socketCode < 0 && !handBackOnFailure) return socketCode;
    ClassicSocketDouble* made = new ClassicSocketDouble(receiver);
    made->AddRef();  // the library's own, kept for the test
    made->AddRef();  // the caller's
    // A copy, so later changes to the library's map do not reach sockets already made.
    made->properties = properties;
    sockets.push_back(made);
    *socket = made;
    return socketCode;
  }
  ~ClassicLibraryDouble() override {
    platform::orvel::setClassicLibraryScript(nullptr);
    // Drops just the library's own reference. A socket that the code under test still holds
    // survives until its last Release().
    for (ClassicSocketDouble* s : sockets) s->Release();
  }
  // Gives null when fewer sockets were made. The pointer carries no reference of its own and is
  // good while the library double lives.
  ClassicSocketDouble* socket(size_t i) {
    std::lock_guard<std::mutex> guard(lock);
    return i < sockets.size() ? sockets[i] : nullptr;
  }
  size_t socketCount() {
    std::lock_guard<std::mutex> guard(lock);
    return sockets.size();
  }
  int attempts() {
    std::lock_guard<std::mutex> guard(lock);
    return socketAttempts;
  }

  IOrvelServiceQuery* newServiceQuery(const qo::vok::WString& host) override {
    std::lock_guard<std::mutex> guard(lock);
    // Counted even when null is returned, so madeQueries() tells how often a query was asked for,
    // and liveQueries() how many exist.
    ++queriesMade;
    if (!giveQueries) return nullptr;
    return new ClassicQueryDouble(*this, host);
  }

  // A host that was never scripted gets these defaults on its first poll, because the map creates
  // the entry: not ready, code 0x8ABC0011.
  struct HostScript {
    bool ready = false;
    u32 code = 0x8ABC0011u;  // poll's code while not ready
    std::map<u16, LookupAnswer> lookups;
  };
  // Leaving out the code with ready false scripts a poll that returns false with code 0, that is,
  // no answer yet but no failure either.
  void setReady(const std::string& host, bool ready, u32 code = 0) {
    std::lock_guard<std::mutex> guard(lock);
    HostScript& s = hosts[host];
    s.ready = ready;
    s.code = code;
  }
  // Answers are kept by protocol number, so a host can offer 1 and 2 side by side.
  void setLookup(const std::string& host, u16 protocol, u32 address, u16 port) {
    std::lock_guard<std::mutex> guard(lock);
    hosts[host].lookups[protocol] = LookupAnswer{0, address, port};
  }
  int liveQueries() {
    std::lock_guard<std::mutex> guard(lock);
    return live;
  }
  int madeQueries() {
    std::lock_guard<std::mutex> guard(lock);
    return queriesMade;
  }

  std::mutex lock;
  std::map<std::string, HostScript> hosts;
  bool giveQueries = true;
  bool giveClassifieds = true;
  CountedObject classifiedsObject;
  int32_t socketCode = 0;
  // A failed creation hands its socket back all the same.
  bool handBackOnFailure = false;
  std::map<std::string, std::string> properties;  // given to each new socket
  // Each pointer stands for one reference, released in the destructor.
  std::vector<ClassicSocketDouble*> sockets;
  int socketAttempts = 0;
  bool blockingMade = false;
  std::string lastHost;
  std::string lastService;
  std::string lastClass;
  int startups = 0;
  int cleanups = 0;
  int live = 0;
  int queriesMade = 0;
};

inline ClassicQueryDouble::ClassicQueryDouble(ClassicLibraryDouble& library,
                                              const qo::vok::WString& h)
    : host(h), library_(library) {
  // Takes no lock here because newServiceQuery() already holds it while constructing.
  ++library_.live;
}
inline ClassicQueryDouble::~ClassicQueryDouble() {
  // Unlike the constructor, this locks for itself, so the last reference must not be released
  // while the library's lock is held.
  std::lock_guard<std::mutex> guard(library_.lock);
  --library_.live;
}
inline bool ClassicQueryDouble::poll(u32& code) {
  std::lock_guard<std::mutex> guard(library_.lock);
  const ClassicLibraryDouble::HostScript& s = library_.hosts[Narrow(host)];
  code = s.ready ? 0 : s.code;
  return s.ready;
}
inline qo::vok::Vector<ubr::ServiceData> ClassicQueryDouble::getServices() {
  qo::vok::Vector<ubr::ServiceData> services;
  ubr::ServiceData data;
  // The host goes into string1, not string0, which lets a test tell a classic listing from the
  // core's.
  data.string1 = host;
  services.push_back(data);
  return services;
}
// Service name and class are ignored; the host and protocol alone select the answer. On a miss,
// address and port keep their values.
inline bool ClassicQueryDouble::lookup(const qo::vok::WString&, const qo::vok::WString&,
                                       u16 protocol, u32& address, u16& port) {
  std::lock_guard<std::mutex> guard(library_.lock);
  ClassicLibraryDouble::HostScript& s = library_.hosts[Narrow(host)];
  auto it = s.lookups.find(protocol);
  if (it == s.lookups.end()) return false;
  address = it->second.address;
  port = it->second.port;
  return true;
}

}  // namespace socket_test
