/*
 * Ties the life of a request to the caller's interest in its status. Handles of the writer and of
 * the caller count on the same reader, so addRef() and release() ask readable_ whether a caller is
 * among them, and clientHeld_ remembers that one was. Status from the writer and blocks from the
 * peer both land in status_, which readable_ shows to the caller.
 */
#include "qo/orvel/requests/netwriter/NetworkStatusReader.h"

#include <exception>

#include "qo/vok/ReportUnexpectedException.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netwriter {

NetworkStatusReader::NetworkStatusReader(vok::osdep::CriticalSection* lock, RequestReleaser* writer,
                                         const vok::SmartPtr<IRequest>& request, const vok::u64& id,
                                         IRequestWritable::OnDisconnect onDisconnect)
    : lock_(lock),
      writer_(writer),
      request_(request),
      status_(),
      readable_(lock, this, &status_),
      id_(id),
      onDisconnect_(onDisconnect),
      clientHeld_(false) {}

NetworkStatusReader::~NetworkStatusReader() {}

void NetworkStatusReader::addRef() {
  if (!readable_.isUnreferenced()) clientHeld_ = true;
  policyAddRef();
}

void NetworkStatusReader::release() {
  if (clientHeld_ && isRequestDead()) {
    // Cleared before the call because releaseRequest() drops the map's reference and so enters
    // release() again; the nested call must skip this branch. The reference being released here
    // still counts until policyRelease(), so the reader survives the call: if the map's and this
    // one are the last two, the count goes from 2 to 1 to 0.
    clientHeld_ = false;
    // release() runs in destructors of handles: nothing may leave it.
    try {
      if (writer_ != nullptr) writer_->releaseRequest(this);
    } catch (const std::exception& e) {
      vok::exception::ReportUnexpectedException(&e, kFile, kLineGiveUp);
    } catch (...) {
      vok::exception::ReportUnexpectedException(nullptr, kFile, kLineGiveUp);
    }
    request_ = nullptr;
  }
  policyRelease();
}

void NetworkStatusReader::setStatus(ConnectionStatus status, vok::u32 code, const vok::WString&) {
  status_.status = status;
  status_.code = code;
}

void NetworkStatusReader::setProgress(const vok::WString&, vok::u32, vok::u32, const vok::WString&, vok::u32,
                                      vok::u32) {}

void NetworkStatusReader::setReturnValue(const VarData&) {}

bool NetworkStatusReader::isRequestDead() { return readable_.isUnreferenced(); }

void NetworkStatusReader::mergeStatus(StatusBlock& received) { status_.merge(received); }

vok::SmartPtr<IStatusReadable> NetworkStatusReader::getStatusReadable() {
  return vok::SmartPtr<IStatusReadable>(&readable_);
}

}  // namespace netwriter
}  // namespace requests
}  // namespace orvel
}  // namespace qo
