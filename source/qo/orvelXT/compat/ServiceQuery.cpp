#include "qo/orvelXT/compat/ServiceQuery.h"

#include "qo/orvelXT/compat/ClientSocketManager.h"
#include "qo/orvelXT/compat/SocketCodes.h"

namespace qo {
namespace orvelXT {
namespace compat {

ServiceQuery::ServiceQuery(const vok::WString& host, vok::StatusChain& status)
    : vok::RefCountedImplementationEx<IServiceQuery, vok::RefCountedCriticalSectionPolicy>(
          &ClientSocketManager::g_cs),
      manager_(ClientSocketManager::getInstance()),
      host_(host),
      classicQuery_(nullptr) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  if (manager_ != nullptr && manager_->xtEnabled()) {
    createXTQuery(status);
  } else {
    createClassicQuery(status);
  }
}

ServiceQuery::~ServiceQuery() {
  // Runs inside g_cs: the count reached 0 under it.
  if (ClientSocketManager::isCurrentInstance(manager_)) manager_->forgetQuery(this, host_);
  dropClassicQuery();
  dropXTQuery(ClientSocketManager::isAlive(manager_));
}

bool ServiceQuery::getStatus(vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  return isReady(true, status);
}

bool ServiceQuery::getStatus(bool classicAllowed, vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  return isReady(classicAllowed, status);
}

bool ServiceQuery::isReady(bool classicAllowed, vok::StatusChain& status) {
  SetCode(status, kCodeNotConnected);
  bool ready = false;
  if (xtQuery_) {
    ready = xtQuery_->getStatus(status);
    if (ready && classicQuery_ != nullptr) {
      // The core answered first: the classic query is no longer needed.
      dropClassicQuery();
    } else if (!ready && status.code < 0) {
      if (status.code == kCodeCoreUnreachable) SetCode(status, kCodeNotConnected);
      if (classicAllowed && classicQuery_ == nullptr && manager_ != nullptr &&
          manager_->classicEnabled()) {
        vok::StatusChain scratch;
        createClassicQuery(scratch);
        SetSuccess(status);
        return false;
      }
    }
  }
  if (classicAllowed && classicQuery_ != nullptr) {
    vok::u32 code = 0;
    ready = classicQuery_->poll(code);
    SetCodeAndDetail(status, static_cast<vok::i32>(code));
    if (ready && xtQuery_) {
      dropXTQuery(true);
      return true;
    }
    if (!ready && status.code < 0 && !xtQuery_ && manager_ != nullptr && manager_->xtEnabled()) {
      vok::StatusChain scratch;
      createXTQuery(scratch);
      return false;
    }
  }
  return ready;
}

void ServiceQuery::lookupPortAndProtocol(const vok::WString& serviceName,
                                         const vok::WString& serviceClass, vok::u16& protocol,
                                         vok::u32& address, vok::u16& port,
                                         vok::StatusChain& status) {
  vok::osdep::CriticalSectionLock hold(ClientSocketManager::g_cs);
  const bool xtEnabled = manager_ != nullptr && manager_->xtEnabled();
  const bool classicEnabled = manager_ != nullptr && manager_->classicEnabled();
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
  if (xtQuery_) dropXTQuery(true);
  IOrvelXT3* core = manager_ != nullptr ? manager_->core() : nullptr;
  if (core == nullptr) {
    SetCode(status, kCodeNotConnected);
    return;
  }
  xtQuery_ = core->newServiceQuery(host_, status);
  if (status.code >= 0 && xtQuery_) {
    vok::StatusChain scratch;
    xtQuery_->addEvent(manager_->wakeEvent(), scratch);
  }
}

void ServiceQuery::dropClassicQuery() {
  IOrvelServiceQuery* query = classicQuery_;
  classicQuery_ = nullptr;
  if (query == nullptr) return;
  CriticalSectionUnlock unlocked(ClientSocketManager::g_cs);
  query->release();
}

void ServiceQuery::dropXTQuery(bool managerAlive) {
  vok::SmartPtr<IOrvelXTServiceQuery> query;
  query.swap(xtQuery_);
  if (!query) return;
  if (managerAlive) {
    vok::osdep::Event& wake = manager_->wakeEvent();
    CriticalSectionUnlock unlocked(ClientSocketManager::g_cs);
    vok::StatusChain scratch;
    query->removeEvent(wake, scratch);
  }
  query.reset();
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo
