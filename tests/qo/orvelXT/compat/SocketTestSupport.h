// Shared pieces of the socket-layer tests: the service every test asks for,
// a tick-polling wait, a recording socket owner and a controller root with
// the classic library's files.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/orvel/ServiceInfo.h"
#include "platform/vxworks.h"
#include "qo/orvelXT/compat/ISocketOwner.h"
#include "qo/vok/AutoBuffer.h"
#include "qo/vok/RefCounted.h"
#include "testing/ControllerRootScope.h"
#include "testing/TempDirectory.h"
#include "testing/TickWait.h"

namespace socket_test {

using qo::vok::i32;
using qo::vok::u32;

const i32 kNotConnected = static_cast<i32>(0x8ABC0010u);
const i32 kClosed = static_cast<i32>(0x8ABC5007u);

inline qo::orvelXT::ServiceInfo Info(const qo::vok::WString& host = u"peer") {
  return qo::orvelXT::ServiceInfo(host, u"VEXO_OrvelRequestProcessor", u"QO_REQUEST_PROCESSOR");
}

inline qo::vok::AutoBuffer Bytes(const std::string& text) {
  return qo::vok::AutoBuffer(text.data(), static_cast<u32>(text.size()));
}

using testing_support::kLongWait;
using testing_support::waitUntil;

struct ToldState {
  u32 state;
  i32 code;
  u32 tick;  // when it was told
};

// Records what a socket tells its owner.
class RecordingOwner
    : public qo::vok::RefCountedImplementation<qo::orvelXT::compat::ISocketOwner,
                                                qo::vok::RefCountedThreadSafePolicy> {
 public:
  // destroyed, when given, is set by the destructor.
  explicit RecordingOwner(std::atomic<bool>* destroyed = nullptr) : destroyed_(destroyed) {}
  ~RecordingOwner() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  void receive(const qo::vok::BufferWrapper& data, qo::vok::StatusChain& status) override {
    std::lock_guard<std::mutex> guard(lock_);
    received_.emplace_back(reinterpret_cast<const char*>(data.data), data.size);
    status.code = 0;
  }
  void status(u32 state, const qo::vok::StatusChain& stateStatus,
              qo::vok::StatusChain& status) override {
    std::lock_guard<std::mutex> guard(lock_);
    states_.push_back(ToldState{state, stateStatus.code, tickGet()});
    status.code = 0;
  }
  void onAccessTokenChange(const qo::vok::SmartPtr<qo::security::IAccessToken>&,
                           qo::vok::StatusChain& status) override {
    status.code = 0;
  }

  std::vector<ToldState> states() const {
    std::lock_guard<std::mutex> guard(lock_);
    return states_;
  }
  // Ticks of every telling of state, in order.
  std::vector<u32> ticksOf(u32 state) const {
    std::vector<u32> ticks;
    for (const ToldState& s : states()) {
      if (s.state == state) ticks.push_back(s.tick);
    }
    return ticks;
  }
  size_t count(u32 state) const {
    size_t n = 0;
    for (const ToldState& s : states()) n += s.state == state ? 1 : 0;
    return n;
  }
  std::vector<u32> stateNumbers() const {
    std::vector<u32> numbers;
    for (const ToldState& s : states()) numbers.push_back(s.state);
    return numbers;
  }
  size_t stateCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return states_.size();
  }
  std::vector<std::string> received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    states_.clear();
    received_.clear();
  }

 private:
  std::atomic<bool>* destroyed_;
  mutable std::mutex lock_;
  std::vector<ToldState> states_;
  std::vector<std::string> received_;
};

// A fresh controller root for one test: "/qo-rt.ini" and the system
// directory live under it.
class ControllerRoot {
 public:
  ControllerRoot() {
    ::mkdir(dir_.at("c").c_str(), 0755);
    ::mkdir(dir_.at("c/qo-rt").c_str(), 0755);
    ::mkdir(dir_.at("c/qo-rt/system").c_str(), 0755);
  }

  bool ok() const { return dir_.ok(); }
  void writeConfig(const std::string& text) {
    testing_support::WriteText(dir_.at("qo-rt.ini"), text);
  }
  // The classic socket library's file, which enables the classic protocol.
  void installClassicLibrary() {
    testing_support::WriteText(dir_.at("c/qo-rt/system/qmsock_impl.out"), "module");
  }

 private:
  testing_support::TempDirectory dir_;
  testing_support::ControllerRootScope inRoot_{dir_.path()};
};

}  // namespace socket_test
