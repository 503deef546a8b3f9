/*
 * Tracks the resolution of one host and answers service lookups from it. The state starts as
 * resolving, or as failed for an empty host, and changes only when the resolver task delivers an
 * outcome through resolved, which also sets the registered events. A caller checks the status or
 * waits on an event, then looks up a service. The state, address and event list are guarded by
 * lock_, while the host never changes and is read without it.
 */
#include "platform/orvel/tcp/TcpServiceQuery.h"

#include <algorithm>

#include "platform/orvel/tcp/CoreCodes.h"
#include "platform/orvel/tcp/Engine.h"
#include "platform/orvel/tcp/ServicePorts.h"

namespace platform {
namespace orvel {
namespace tcp {

namespace {

const qo::vok::u16 kProtocolXT = 2;

}  // namespace

bool NarrowHost(const qo::vok::WString& text, std::string& out) {
  out.clear();
  for (const qo::vok::WChar* p = text.c_str(); *p != 0; ++p) {
    if (*p > 0x7E || *p < 0x20) {
      // Not the ASCII start of it either: that would be another host.
      out.clear();
      return false;
    }
    out.push_back(static_cast<char>(*p));
  }
  return true;
}

TcpServiceQuery::TcpServiceQuery(std::shared_ptr<Engine> engine, const std::string& host)
    : engine_(std::move(engine)),
      host_(host),
      state_(host.empty() ? State::Failed : State::Resolving) {}

bool TcpServiceQuery::getStatus(qo::vok::StatusChain& status) {
  bool resolveAgain = false;
  bool ready = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    switch (state_) {
      case State::Resolved:
        SetStatus(status, kCoreOk);
        ready = true;
        break;
      case State::Resolving:
        // Not an error: the answer is on its way and sets the events.
        SetStatus(status, kCoreOk);
        break;
      case State::Failed:
        SetStatus(status, kCoreUnreachable);
        // Only the first check after a failure queues a new attempt; again_ holds back the others
        // until resolved clears it. Meanwhile the state stays Failed, so each check still reports
        // unreachable.
        resolveAgain = !again_ && !host_.empty();
        again_ = again_ || resolveAgain;
        break;
    }
  }
  // Done after the lock is released. The new reference keeps this query alive while it waits in
  // the engine's queue.
  if (resolveAgain) engine_->resolve(qo::vok::SmartPtr<TcpServiceQuery>(this));
  return ready;
}

void TcpServiceQuery::addEvent(qo::vok::osdep::Event& event, qo::vok::StatusChain& status) {
  std::lock_guard<std::mutex> guard(lock_);
  try {
    // Only the pointer is kept, so the event must be removed before it is destroyed.
    events_.push_back(&event);
  } catch (...) {
    SetStatus(status, kCoreOutOfMemory);
    return;
  }
  // An answer that came before the event did must still wake its waiter.
  if (state_ != State::Resolving) event.set();
  SetStatus(status, kCoreOk);
}

void TcpServiceQuery::removeEvent(qo::vok::osdep::Event& event, qo::vok::StatusChain& status) {
  std::lock_guard<std::mutex> guard(lock_);
  // Drops every entry for this event, even if it was added more than once.
  events_.erase(std::remove(events_.begin(), events_.end(), &event), events_.end());
  SetStatus(status, kCoreOk);
}

void TcpServiceQuery::lookup(const qo::vok::WString& serviceName, const qo::vok::WString&,
                             qo::vok::u16 protocol, qo::vok::u32& address, qo::vok::u16& port,
                             qo::vok::StatusChain& status) {
  uint32_t resolvedAddress = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != State::Resolved) {
      SetStatus(status, state_ == State::Failed ? kCoreUnreachable : kCoreNotYet);
      return;
    }
    // Copied out so that the port lookup, which reads a file, runs without the lock. On the
    // failure paths address and port are left untouched.
    resolvedAddress = address_;
  }
  std::string service;
  if (protocol != kProtocolXT || !NarrowHost(serviceName, service) || service.empty()) {
    SetStatus(status, kCoreNotOffered);
    return;
  }
  address = resolvedAddress;
  port = ServicePort(service, host_);
  SetStatus(status, kCoreOk);
}

void TcpServiceQuery::reserved6(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }

void TcpServiceQuery::getServices(qo::vok::Vector<ubr::ServiceData>&, bool, bool,
                                  qo::vok::StatusChain& status) {
  // The services of a host are not listed over plain TCP: only looked up.
  SetStatus(status, kCoreOk);
}

void TcpServiceQuery::resolved(bool ok, uint32_t address) {
  std::lock_guard<std::mutex> guard(lock_);
  again_ = false;
  state_ = ok ? State::Resolved : State::Failed;
  // Stored on failure too, but lookup reads it only in state Resolved.
  address_ = address;
  for (qo::vok::osdep::Event* event : events_) event->set();
}

}  // namespace tcp
}  // namespace orvel
}  // namespace platform
