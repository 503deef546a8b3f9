/*
 * Keeps up to two underlying queries for one host and moves between them as they answer or fail.
 * Construction starts the first one; after that each status poll drives the state, creating a
 * missing query, starting the fallback, or dropping the loser once the other is ready. The lookups
 * and the service list read whichever query is there, the core's before the classic one, and give
 * kCodeNotConnected when there is none. Dropping a query leaves g_cs for a while, so members can
 * change across such a call.
 */
#include "qo/orvelXT/compat/ServiceQuery.h"

#include "qo/orvelXT/compat/ClientSocketManager.h"
#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {

// Without a manager both protocols count as off and the lease is null. The serial is kept beside
// the pointer so that a later manager at the same address is not mistaken for this one.
ServiceQuery::ServiceQuery(const vok::WString& host, vok::StatusChain& status)
    : vok::RefCountedImplementationEx<IServiceQuery, vok::RefCountedCriticalSectionPolicy>(
          &ClientSocketManager::g_cs),
      manager_(ClientSocketManager::getInstance()),
      managerSerial_(manager_ != nullptr ? manager_->serial() : 0),
      classicEnabled_(manager_ != nullptr && manager_->classicEnabled()),
      xtEnabled_(manager_ != nullptr && manager_->xtEnabled()),
      lease_(manager_ != nullptr ? manager_->lease() : vok::SmartPtr<CoreLease>()),
      host_(host),
      classicQuery_(nullptr) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  createFirstQuery(status);
}

ServiceQuery::~ServiceQuery() {
  // Runs inside g_cs: the count reached 0 under it.
  if (ClientSocketManager::isCurrentInstance(manager_, managerSerial_))
    manager_->forgetQuery(this, host_);
  // Both queries go before the lease, because dropXTQuery still needs the wake event in it.
  dropClassicQuery();
  dropXTQuery();
  vok::SmartPtr<CoreLease> lease;
  lease.swap(lease_);
  // The last object of the core may be this one; the core goes without g_cs.
  CriticalSectionUnlock unlocked(ClientSocketManager::g_cs);
  // Reset by hand: locals are destroyed in reverse order, so left to its destructor the lease
  // would go only after unlocked had taken g_cs again.
  lease.reset();
}

void ServiceQuery::createFirstQuery(vok::StatusChain& status) {
  if (xtEnabled_) {
    createXTQuery(status);
  } else {
    createClassicQuery(status);
  }
}

bool ServiceQuery::getStatus(vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  return isReady(true, status);
}

bool ServiceQuery::getStatus(bool classicAllowed, vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  return isReady(classicAllowed, status);
}

// Called with g_cs held. True means that a query is ready for lookups; false with a code of 0 or
// more means still pending, and false with a negative code means that the attempt failed. Polling
// again is what moves a failed query on to the other stack.
bool ServiceQuery::isReady(bool classicAllowed, vok::StatusChain& status) {
  SetCode(status, kCodeNotConnected);
  if (!xtQuery_ && classicQuery_ == nullptr) {
    // A creation that failed is tried again, or the host would stay
    // unreachable for as long as the query lives.
    createFirstQuery(status);
    if (status.code >= 0) SetSuccess(status);
    return false;
  }
  bool ready = false;
  if (xtQuery_) {
    ready = xtQuery_->getStatus(status);
    if (ready && classicQuery_ != nullptr) {
      // The core answered first: the classic query is no longer needed.
      dropClassicQuery();
    } else if (!ready && status.code < 0) {
      // Callers see the same code for an unreachable core as for a missing query.
      if (status.code == kCodeCoreUnreachable) SetCode(status, kCodeNotConnected);
      if (classicAllowed && classicQuery_ == nullptr && classicEnabled_) {
        vok::StatusChain scratch;
        createClassicQuery(scratch);
        // The fallback has only just started, so the core's failure is hidden and the caller sees
        // a pending query. The next poll asks both.
        SetSuccess(status);
        return false;
      }
    }
  }
  // While both queries exist, the classic answer replaces the core's in ready and status. If the
  // core has failed and the classic query is still working, the caller gets the classic code, not
  // the failure.
  if (classicAllowed && classicQuery_ != nullptr) {
    vok::u32 code = 0;
    ready = classicQuery_->poll(code);
    SetCodeAndDetail(status, static_cast<vok::i32>(code));
    if (ready && xtQuery_) {
      dropXTQuery();
      return true;
    }
    // Reached once the classic query has won and the core's was dropped: if the classic one fails
    // later, the core is asked again. The failure stays in status for this poll, since the
    // creation writes to scratch.
    if (!ready && status.code < 0 && !xtQuery_ && xtEnabled_) {
      vok::StatusChain scratch;
      createXTQuery(scratch);
      return false;
    }
  }
  return ready;
}

// Protocol 2 is preferred whichever stack answers, and protocol 1 is tried only when that lookup
// fails. The protocol argument is written only on success, so callers must check status before
// using it.
void ServiceQuery::lookupPortAndProtocol(const vok::WString& serviceName,
                                         const vok::WString& serviceClass, vok::u16& protocol,
                                         vok::u32& address, vok::u16& port,
                                         vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  const bool xtEnabled = xtEnabled_;
  const bool classicEnabled = classicEnabled_;
  if (!xtQuery_) {
    if (classicQuery_ == nullptr) {
      SetCode(status, kCodeNotConnected);
      return;
    }
    SetSuccess(status);
    if (xtEnabled && classicQuery_->lookup(serviceName, serviceClass, kProtocolXT, address, port)) {
      protocol = kProtocolXT;
    } else if (classicEnabled && classicQuery_->lookup(serviceName, serviceClass, kProtocolClassic,
                                                       address, port)) {
      protocol = kProtocolClassic;
    } else {
      SetCode(status, kCodeLookupFailed);
    }
    return;
  }
  // This failure stands if neither protocol is enabled; otherwise the lookups below report through
  // status, the second after the first.
  status.code = kCodeFail;
  status.clearMessage();
  status.clearDetail();
  if (xtEnabled) {
    xtQuery_->lookup(serviceName, serviceClass, kProtocolXT, address, port, status);
    if (status.code >= 0) {
      protocol = kProtocolXT;
      return;
    }
  }
  if (classicEnabled) {
    xtQuery_->lookup(serviceName, serviceClass, kProtocolClassic, address, port, status);
    if (status.code >= 0) protocol = kProtocolClassic;
  }
}

void ServiceQuery::lookupPort(const vok::WString& serviceName, const vok::WString& serviceClass,
                              vok::u16 protocol, vok::u32& address, vok::u16& port,
                              vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  if (xtQuery_) {
    xtQuery_->lookup(serviceName, serviceClass, protocol, address, port, status);
  } else if (classicQuery_ != nullptr) {
    if (classicQuery_->lookup(serviceName, serviceClass, protocol, address, port)) {
      SetSuccess(status);
    } else {
      SetCode(status, kCodeLookupFailed);
    }
  } else {
    SetCode(status, kCodeNotConnected);
  }
}

// The two flags matter only to the core's query; the classic list is copied whole. With no query,
// services is left as it was.
void ServiceQuery::getServices(vok::Vector<ubr::ServiceData>& services, bool flag0, bool flag1,
                               vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  if (xtQuery_) {
    xtQuery_->getServices(services, flag0, flag1, status);
  } else if (classicQuery_ != nullptr) {
    services = classicQuery_->getServices();
    SetSuccess(status);
  } else {
    SetCode(status, kCodeNotConnected);
  }
}

void ServiceQuery::createClassicQuery(vok::StatusChain& status) {
  IOrvelServiceQuery* query = ubr_NewOrvelServiceQuery(host_);
  // This is the one reference that classicQuery_ owns, given back in dropClassicQuery or when a
  // new query replaces it.
  if (query != nullptr) query->addRef();
  IOrvelServiceQuery* previous = classicQuery_;
  classicQuery_ = query;
  if (previous != nullptr) previous->release();
  if (query == nullptr) {
    SetCode(status, kCodeNotConnected);
  } else {
    SetSuccess(status);
  }
}

void ServiceQuery::createXTQuery(vok::StatusChain& status) {
  // The old query must go through dropXTQuery, not just be overwritten, so that the wake event is
  // taken off it.
  if (xtQuery_) dropXTQuery();
  IOrvelXT3* core = lease_ ? lease_->core.interface.get() : nullptr;
  if (core == nullptr) {
    SetCode(status, kCodeNotConnected);
    return;
  }
  xtQuery_ = core->newServiceQuery(host_, status);
  if (status.code >= 0 && xtQuery_) {
    // A failure to attach the event goes to scratch and leaves the creation's status as it is.
    vok::StatusChain scratch;
    xtQuery_->addEvent(lease_->wake, scratch);
  }
}

void ServiceQuery::dropClassicQuery() {
  IOrvelServiceQuery* query = classicQuery_;
  // Cleared before g_cs is left, so a thread that enters meanwhile finds no query and cannot
  // release it a second time.
  classicQuery_ = nullptr;
  if (query == nullptr) return;
  CriticalSectionUnlock unlocked(ClientSocketManager::g_cs);
  query->release();
}

void ServiceQuery::dropXTQuery() {
  vok::SmartPtr<IOrvelXTServiceQuery> query;
  // Taken out of the member first, for the same reason as in dropClassicQuery. lease_ cannot be
  // null past the check below, as a core query is created only through it.
  query.swap(xtQuery_);
  if (!query) return;
  {
    // The lease keeps the event alive until the core has let go of it.
    CriticalSectionUnlock unlocked(ClientSocketManager::g_cs);
    vok::StatusChain scratch;
    query->removeEvent(lease_->wake, scratch);
  }
  query.reset();
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo
