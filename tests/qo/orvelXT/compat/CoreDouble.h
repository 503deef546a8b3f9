// A next-generation networking core for tests: provided to the module loader
// as "tembrask.out" while a CoreDouble lives. Its service queries answer as
// the test scripts them; the test drives readiness and lookups.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "orvel/qmstatic/vardata.h"
#include "platform/orvel/XTCore.h"
#include "platform/orvel/XTCoreControl.h"
#include "qo/vok/RefCounted.h"
#include "testing/WStringText.h"

namespace socket_test {

using qo::vok::u16;
using qo::vok::u32;
using qo::vok::i32;

// By default an answer fails, with the same code that a protocol without any script gives. The
// address and port are handed out only when code is not negative.
struct LookupAnswer {
  i32 code = static_cast<i32>(0x8ABC0011u);
  u32 address = 0;
  u16 port = 0;
};

class CoreDouble;

// The bytes are copied into data, so the record stays valid after the sender's buffer is gone.
struct SentDouble {
  qo::vok::u8 channel;
  qo::vok::u8 type;
  std::string data;
  bool retry;
};

// A socket of the core. It keeps its owner until the core double goes, so a
// test may call back after close as a late core task would.
class XTSocketDouble
    : public qo::vok::RefCountedImplementation<qo::orvelXT::IOrvelXTClientSocket,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  // Holds a counted reference to the owner. If the owner also holds this socket the two keep each
  // other alive, until the core double's destructor resets the reference.
  explicit XTSocketDouble(const qo::vok::SmartPtr<qo::orvelXT::ISocketOwner>& o) : owner(o) {}

  void send(qo::vok::u8 channel, qo::vok::u8 type, const qo::vok::BufferWrapper& data, bool retry,
            u32, qo::vok::StatusChain& status) override {
    std::lock_guard<std::mutex> guard(lock);
    // Recorded whatever the result, so a send that fails and is tried again appears twice.
    sent.push_back(SentDouble{channel, type,
                              std::string(reinterpret_cast<const char*>(data.data), data.size),
                              retry});
    // Scripted codes are used up one per send, in order, and after that sends succeed. With two
    // codes in the list, the third send returns 0.
    if (sendCodes.empty()) {
      status.code = 0;
    } else {
      status.code = sendCodes.front();
      sendCodes.erase(sendCodes.begin());
    }
  }
  void reserved3(qo::vok::StatusChain&) override {}
  VarData getProperty(u32 id, qo::vok::StatusChain& status) override {
    std::lock_guard<std::mutex> guard(lock);
    auto it = properties.find(id);
    if (it == properties.end()) {
      // An id without a scripted value fails with this code and an empty VarData.
      status.code = static_cast<i32>(0x8ABC0010u);
      return VarData();
    }
    status.code = 0;
    return it->second;
  }
  void reserved5(qo::vok::StatusChain&) override {}
  void reserved6(qo::vok::StatusChain&) override {}
  void reserved7(qo::vok::StatusChain&) override {}
  void flush(u32, qo::vok::StatusChain& status) override {
    ++flushes;
    status.code = 0;
  }
  void close(qo::vok::StatusChain& status) override {
    // Only notes the close. The owner is kept and state() and receive() go on working, which lets
    // a test play a late callback.
    closed = true;
    status.code = 0;
  }

  // The core's callbacks.
  void state(u32 number, i32 code) {
    // Two chains: stateStatus carries the code being reported, while status takes the owner's own
    // result and is dropped. The lock is not held, so the owner may call send from inside this
    // callback.
    qo::vok::StatusChain stateStatus;
    stateStatus.code = code;
    qo::vok::StatusChain status;
    owner->status(number, stateStatus, status);
  }
  // Returns the code the owner left, so a test can see whether the data was accepted. Like
  // state(), it runs without the lock.
  i32 receive(qo::vok::u8 channel, const std::string& bytes) {
    qo::vok::StatusChain status;
    owner->receive(channel, 0, qo::vok::BufferWrapper(bytes.data(), static_cast<u32>(bytes.size())),
                   status);
    return status.code;
  }
  // Returns a copy made under the lock, so a test can walk it while other tasks keep sending.
  std::vector<SentDouble> sentData() {
    std::lock_guard<std::mutex> guard(lock);
    return sent;
  }

  qo::vok::SmartPtr<qo::orvelXT::ISocketOwner> owner;
  qo::orvelXT::ServiceInfo info;
  bool flag = false;
  // A plain pointer with no count, good for comparing with the session that was passed in.
  IOrvelSession* session = nullptr;
  // Not recursive, and taken by send, getProperty and sentData, so none of these may be called by
  // a thread that already holds it.
  std::mutex lock;
  std::vector<SentDouble> sent;
  std::vector<i32> sendCodes;
  std::map<u32, VarData> properties;
  std::atomic<int> flushes{0};
  std::atomic<bool> closed{false};
};

class XTQueryDouble
    : public qo::vok::RefCountedImplementation<qo::orvelXT::IOrvelXTServiceQuery,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  XTQueryDouble(CoreDouble& core, const qo::vok::WString& host);
  ~XTQueryDouble() override;

  bool getStatus(qo::vok::StatusChain& status) override;
  void addEvent(qo::vok::osdep::Event& event, qo::vok::StatusChain& status) override;
  void removeEvent(qo::vok::osdep::Event& event, qo::vok::StatusChain& status) override;
  void lookup(const qo::vok::WString& serviceName, const qo::vok::WString& serviceClass, u16 protocol,
              u32& address, u16& port, qo::vok::StatusChain& status) override;
  void reserved6(qo::vok::StatusChain&) override {}
  void getServices(qo::vok::Vector<ubr::ServiceData>& services, bool, bool,
                   qo::vok::StatusChain& status) override;

  const qo::vok::WString host;

 private:
  // Holds no count, so the core has to outlive its queries: even their destructor locks the core's
  // mutex.
  CoreDouble& core_;
};

class CoreDouble
    : public qo::vok::RefCountedImplementation<qo::orvelXT::IOrvelXT3,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  // Provides itself to the loader (set the controller root first).
  CoreDouble() {
    // Set before the entry is provided, since entry() finds the core through current(). There is
    // one slot, so only one double may live at a time.
    current() = this;
    platform::orvel::provideXTCore(&entry);
  }
  ~CoreDouble() override;

  // The exported entry: this core for version 2001.
  static qo::vok::IRefCounted* entry(unsigned long version, qo::vok::StatusChain& status) {
    // The pointer goes out without a reference being added here. With no double alive or with
    // another version the result is null and a failing code.
    CoreDouble* core = current();
    if (core == nullptr || version != qo::orvelXT::kXTCoreInterfaceVersion) {
      status.code = static_cast<i32>(0x80004005u);
      return nullptr;
    }
    status.code = 0;
    return static_cast<qo::orvelXT::IOrvelXT3*>(core);
  }

  // --- IOrvelXT3
  void reserved2(qo::vok::StatusChain&) override {}
  void reserved3(qo::vok::StatusChain&) override {}
  void reserved4(qo::vok::StatusChain&) override {}
  void reserved6(qo::vok::StatusChain&) override {}
  qo::vok::SmartPtr<qo::orvelXT::IOrvelXTClientSocket> newClientSocket(
      const qo::orvelXT::ServiceInfo& info, bool, IOrvelSession*,
      const qo::vok::SmartPtr<qo::orvelXT::ISocketOwner>& owner,
      qo::vok::StatusChain& status) override;
  qo::vok::SmartPtr<qo::orvelXT::IOrvelXTServiceQuery> newServiceQuery(
      const qo::vok::WString& host, qo::vok::StatusChain& status) override {
    std::lock_guard<std::mutex> guard(lock);
    // Counts attempts, so creations refused through queryCreationCode are included.
    ++queriesMade;
    if (queryCreationCode < 0) {
      status.code = queryCreationCode;
      return nullptr;
    }
    status.code = 0;
    return new XTQueryDouble(*this, host);
  }

  // --- script, all under lock
  struct HostScript {
    bool ready = false;
    i32 statusCode = static_cast<i32>(0x8ABC0010u);  // getStatus while not ready
    std::map<u16, LookupAnswer> lookups;               // by protocol
  };
  // Replaces the status code as well. After setReady("peer", false) with no code, getStatus
  // returns false with code 0 instead of the default 0x8ABC0010. Scripted lookups are left alone.
  void setReady(const std::string& host, bool ready, i32 code = 0) {
    std::lock_guard<std::mutex> guard(lock);
    HostScript& s = hosts[host];
    s.ready = ready;
    s.statusCode = code;
  }
  // Replaces the whole earlier answer for this host and protocol. No event is set, so a waiting
  // task learns of the change at its next pass or through signalEvents.
  void setLookup(const std::string& host, u16 protocol, i32 code, u32 address, u16 port) {
    std::lock_guard<std::mutex> guard(lock);
    hosts[host].lookups[protocol] = LookupAnswer{code, address, port};
  }
  // Sets every event the queries were given, as the core does when an
  // answer arrives.
  void signalEvents() {
    // Held while the events are set, so removeEvent cannot take one out, and its owner destroy it,
    // halfway through the loop.
    std::lock_guard<std::mutex> guard(lock);
    for (auto* e : events) e->set();
  }
  // Queries existing now, while madeQueries counts every request so far.
  int liveQueries() {
    std::lock_guard<std::mutex> guard(lock);
    return live;
  }
  int eventCount() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(events.size());
  }
  int madeQueries() {
    std::lock_guard<std::mutex> guard(lock);
    return queriesMade;
  }

  // Gives null past the end, so a test can poll for a socket that is not made yet. The plain
  // pointer stays good while the core keeps the socket in its list.
  XTSocketDouble* socket(size_t i) {
    std::lock_guard<std::mutex> guard(lock);
    return i < sockets.size() ? sockets[i].get() : nullptr;
  }
  size_t socketCount() {
    std::lock_guard<std::mutex> guard(lock);
    return sockets.size();
  }

  std::mutex lock;
  std::vector<qo::vok::SmartPtr<XTSocketDouble>> sockets;
  std::map<u32, VarData> properties;  // given to each new socket
  std::map<std::string, HostScript> hosts;
  std::vector<qo::vok::osdep::Event*> events;
  i32 queryCreationCode = 0;
  i32 socketCreationCode = 0;
  // A failed creation hands its socket back all the same.
  bool handBackOnFailure = false;
  int live = 0;
  int queriesMade = 0;
  int socketsMade = 0;

  // A static local inside an inline function gives every source file that includes this header the
  // same slot, with no separate definition.
  static CoreDouble*& current() {
    static CoreDouble* core = nullptr;
    return core;
  }
};

using testing_support::wstring::Narrow;

// Does not lock, because newServiceQuery already holds the core's mutex when it constructs a query
// and locking again would deadlock.
inline XTQueryDouble::XTQueryDouble(CoreDouble& core, const qo::vok::WString& h)
    : host(h), core_(core) {
  ++core_.live;
}
inline XTQueryDouble::~XTQueryDouble() {
  // Unlike the constructor this locks, so the last reference to a query must not be dropped by a
  // thread holding the core's mutex.
  std::lock_guard<std::mutex> guard(core_.lock);
  --core_.live;
}
inline bool XTQueryDouble::getStatus(qo::vok::StatusChain& status) {
  std::lock_guard<std::mutex> guard(core_.lock);
  // Looking up an unknown host creates its default script, so a host no test has set up is simply
  // not ready, with 0x8ABC0010.
  const CoreDouble::HostScript& s = core_.hosts[Narrow(host)];
  status.code = s.ready ? 0 : s.statusCode;
  return s.ready;
}
inline void XTQueryDouble::addEvent(qo::vok::osdep::Event& event, qo::vok::StatusChain& status) {
  std::lock_guard<std::mutex> guard(core_.lock);
  core_.events.push_back(&event);
  status.code = 0;
}
inline void XTQueryDouble::removeEvent(qo::vok::osdep::Event& event, qo::vok::StatusChain& status) {
  std::lock_guard<std::mutex> guard(core_.lock);
  for (auto it = core_.events.begin(); it != core_.events.end(); ++it) {
    // Takes out one entry only, so an event added twice needs two removals. Removing one that was
    // not added also succeeds.
    if (*it == &event) {
      core_.events.erase(it);
      break;
    }
  }
  status.code = 0;
}
// Only the host and the protocol choose the answer; the service name and class are ignored. On
// failure address and port keep the caller's values.
inline void XTQueryDouble::lookup(const qo::vok::WString&, const qo::vok::WString&, u16 protocol,
                                  u32& address, u16& port, qo::vok::StatusChain& status) {
  std::lock_guard<std::mutex> guard(core_.lock);
  CoreDouble::HostScript& s = core_.hosts[Narrow(host)];
  auto it = s.lookups.find(protocol);
  if (it == s.lookups.end()) {
    status.code = static_cast<i32>(0x8ABC0011u);
    return;
  }
  status.code = it->second.code;
  if (it->second.code >= 0) {
    address = it->second.address;
    port = it->second.port;
  }
}
inline void XTQueryDouble::getServices(qo::vok::Vector<ubr::ServiceData>& services, bool, bool,
                                       qo::vok::StatusChain& status) {
  // Appends a single service named after the host, without clearing what the caller's vector
  // already holds.
  ubr::ServiceData data;
  data.string0 = host;
  services.push_back(data);
  status.code = 0;
}

inline qo::vok::SmartPtr<qo::orvelXT::IOrvelXTClientSocket> CoreDouble::newClientSocket(
    const qo::orvelXT::ServiceInfo& info, bool flag, IOrvelSession* session,
    const qo::vok::SmartPtr<qo::orvelXT::ISocketOwner>& owner, qo::vok::StatusChain& status) {
  std::lock_guard<std::mutex> guard(lock);
  ++socketsMade;
  status.code = socketCreationCode;
  // A refused creation normally gives null, but with handBackOnFailure the caller gets both a
  // failing code and a socket. Either way it counts in socketsMade.
  if (socketCreationCode < 0 && !handBackOnFailure) return nullptr;
  qo::vok::SmartPtr<XTSocketDouble> made(new XTSocketDouble(owner));
  made->info = info;
  made->flag = flag;
  made->session = session;
  // A copy, so later changes to the core's map do not reach sockets already made.
  made->properties = properties;
  sockets.push_back(made);
  // The list above already holds a reference, so the object outlives the local pointer.
  return made.get();
}

inline CoreDouble::~CoreDouble() {
  // Withdrawn from the loader before the slot is cleared, so the entry is no longer on offer when
  // current() turns null.
  platform::orvel::provideXTCore(nullptr);
  current() = nullptr;
  // The sockets keep their owners for late callbacks; let go of them now.
  for (auto& socket : sockets) socket->owner.reset();
}

}  // namespace socket_test
