// The classic networking library for tests: installed as the stand-in's
// script while a ClassicLibraryDouble lives. Its service queries answer as
// the test scripts them.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CoreDouble.h"
#include "platform/orvel/OrvelLibrary.h"
#include "platform/orvel/OrvelLibraryControl.h"
#include "qo/vok/RefCounted.h"

namespace socket_test {

class ClassicLibraryDouble;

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
  ClassicLibraryDouble() { platform::orvel::setClassicLibraryScript(this); }
  ~ClassicLibraryDouble() override { platform::orvel::setClassicLibraryScript(nullptr); }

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
  IOrvelServiceQuery* newServiceQuery(const qo::vok::WString& host) override {
    std::lock_guard<std::mutex> guard(lock);
    ++queriesMade;
    if (!giveQueries) return nullptr;
    return new ClassicQueryDouble(*this, host);
  }

  struct HostScript {
    bool ready = false;
    u32 code = 0x8ABC0011u;  // poll's code while not ready
    std::map<u16, LookupAnswer> lookups;
  };
  void setReady(const std::string& host, bool ready, u32 code = 0) {
    std::lock_guard<std::mutex> guard(lock);
    HostScript& s = hosts[host];
    s.ready = ready;
    s.code = code;
  }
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
  int startups = 0;
  int cleanups = 0;
  int live = 0;
  int queriesMade = 0;
};

inline ClassicQueryDouble::ClassicQueryDouble(ClassicLibraryDouble& library,
                                              const qo::vok::WString& h)
    : host(h), library_(library) {
  ++library_.live;
}
inline ClassicQueryDouble::~ClassicQueryDouble() {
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
  data.string1 = host;
  services.push_back(data);
  return services;
}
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
