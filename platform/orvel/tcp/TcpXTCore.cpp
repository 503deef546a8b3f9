/*
 * Builds the TCP core and hands out its sockets and queries. Each core starts one engine and
 * shares it with everything it creates, so these objects can outlive the core, whose destructor
 * stops the engine. The creating methods turn exceptions into status codes and return null. The
 * send queue limit is one value for the whole process, not one per core.
 */
#include "platform/orvel/tcp/TcpXTCore.h"

#include <atomic>
#include <new>

#include "platform/orvel/XTCoreControl.h"
#include "platform/orvel/tcp/CoreCodes.h"
#include "platform/orvel/tcp/Engine.h"
#include "platform/orvel/tcp/TcpClientSocket.h"
#include "platform/orvel/tcp/TcpServiceQuery.h"

namespace platform {
namespace orvel {
namespace tcp {

namespace {

const size_t kDefaultSendQueueLimit = 8u * 1024u * 1024u;
std::atomic<size_t> g_sendQueueLimit{kDefaultSendQueueLimit};

}  // namespace

size_t SendQueueLimit() { return g_sendQueueLimit.load(); }

TcpXTCore* TcpXTCore::create() {
  try {
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    // An engine that did not start is dropped here, so a core that exists has running tasks.
    if (!engine->start()) return nullptr;
    return new TcpXTCore(engine);
  } catch (...) {
    return nullptr;
  }
}

TcpXTCore::TcpXTCore(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

// Sockets that outlive the core still hold the engine, and their sends then answer kCoreClosed.
TcpXTCore::~TcpXTCore() { engine_->stop(); }

void TcpXTCore::reserved2(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }
void TcpXTCore::reserved3(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }
void TcpXTCore::reserved4(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }
void TcpXTCore::reserved6(qo::vok::StatusChain& status) { SetStatus(status, kCoreOk); }

qo::vok::SmartPtr<qo::orvelXT::IOrvelXTClientSocket> TcpXTCore::newClientSocket(
    const qo::orvelXT::ServiceInfo& info, bool, IOrvelSession*,
    const qo::vok::SmartPtr<qo::orvelXT::ISocketOwner>& owner, qo::vok::StatusChain& status) {
  if (!owner) {
    SetStatus(status, kCoreBadArgument);
    return nullptr;
  }
  try {
    qo::vok::SmartPtr<TcpClientSocket> socket(new TcpClientSocket(engine_, owner));
    // Must come before add: once the I/O task has the socket, it expects the descriptor or the
    // start error to be set.
    socket->start(info.address, info.port);
    engine_->add(socket);
    SetStatus(status, kCoreOk);
    // The returned pointer takes its own reference before the local one is released, so the count
    // does not reach zero in between.
    return socket.get();
  } catch (...) {
    SetStatus(status, CurrentExceptionCode());
  }
  return nullptr;
}

qo::vok::SmartPtr<qo::orvelXT::IOrvelXTServiceQuery> TcpXTCore::newServiceQuery(
    const qo::vok::WString& host, qo::vok::StatusChain& status) {
  try {
    std::string name;
    // The result is not checked, because a name that is not plain ASCII leaves name empty, which
    // gives a query that reports unreachable.
    NarrowHost(host, name);
    qo::vok::SmartPtr<TcpServiceQuery> query(new TcpServiceQuery(engine_, name));
    if (!name.empty()) engine_->resolve(query);
    SetStatus(status, kCoreOk);
    return query.get();
  } catch (...) {
    SetStatus(status, CurrentExceptionCode());
  }
  return nullptr;
}

qo::vok::IRefCounted* GetInterface(unsigned long version, qo::vok::StatusChain& status) {
  if (version != qo::orvelXT::kXTCoreInterfaceVersion) {
    SetStatus(status, kCoreFail);
    return nullptr;
  }
  TcpXTCore* core = TcpXTCore::create();
  if (core == nullptr) {
    SetStatus(status, kCoreFail);
    return nullptr;
  }
  SetStatus(status, kCoreOk);
  return static_cast<qo::orvelXT::IOrvelXT3*>(core);
}

}  // namespace tcp

void setXTSendQueueLimit(size_t bytes) {
  // Zero restores the default of 8 MiB. Sends read the limit each time, so a change also affects
  // open sockets, but frames already queued stay.
  tcp::g_sendQueueLimit = bytes == 0 ? tcp::kDefaultSendQueueLimit : bytes;
}

}  // namespace orvel
}  // namespace platform
