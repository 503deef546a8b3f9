// The status record of one request of a network request writer. The writer
// and the polling task write into it as a status sink; the caller reads it
// through its embedded StatusReadable. When the caller drops its last
// reference to that, the reader asks its writer to give the request up.
// Every call happens under the transport lock.
#pragma once

#include "qo/orvel/requests/IRequest.h"
#include "qo/orvel/requests/IRequestWritable.h"
#include "qo/orvel/requests/IStatusReadable.h"
#include "qo/orvel/requests/IStatusWritable.h"
#include "qo/orvel/requests/StatusBlock.h"
#include "qo/orvel/requests/StatusReadable.h"
#include "qo/vok/RefCounted.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/CriticalSection.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netwriter {

class NetworkStatusReader;

// The side of a network request writer that its readers call back. The
// writer must outlive its readers: a caller releases its status readable
// before the writer that produced it.
class RequestReleaser {
 public:
  // The reader leaves the writer's map (dropping the map's reference), and
  // its request leaves the send queue or, when already sent, its id is
  // released to the peer. Called with the lock held.
  virtual void releaseRequest(NetworkStatusReader* reader) = 0;

 protected:
  ~RequestReleaser() = default;
};

class NetworkStatusReader
    : public vok::RefCountedImplementation<IStatusWritable, vok::RefCountedThreadSafePolicy> {
 public:
  static constexpr const char* kFile = "qo/orvel/requests/netwriter/NetworkStatusReader";
  static const vok::u32 kLineGiveUp = 60;

  // Count 0; holds a reference to the request; writer is not counted.
  NetworkStatusReader(vok::osdep::CriticalSection* lock, RequestReleaser* writer,
                      const vok::SmartPtr<IRequest>& request, const vok::u64& id,
                      IRequestWritable::OnDisconnect onDisconnect);
  ~NetworkStatusReader() override;

  // Marks the reader as held by a caller once the readable has one.
  void addRef() override;
  // Gives the request up when the last caller has let go; may delete.
  void release() override;

  // Status and code only: the message and the field mask stay.
  void setStatus(ConnectionStatus status, vok::u32 code, const vok::WString& message) override;
  // Progress and return values reach a reader only from the peer.
  void setProgress(const vok::WString& text1, vok::u32 number1, vok::u32 number2, const vok::WString& text2,
                   vok::u32 number3, vok::u32 number4) override;
  void setReturnValue(const VarData& value) override;
  bool isRequestDead() override;

  void mergeStatus(StatusBlock& received);
  // The caller's view, with a reference added.
  vok::SmartPtr<IStatusReadable> getStatusReadable();

  vok::u64 getId() const { return id_; }
  IRequestWritable::OnDisconnect getOnDisconnect() const { return onDisconnect_; }
  const StatusBlock& getStatusBlock() const { return status_; }
  // Null once the request was taken for sending or given up.
  const vok::SmartPtr<IRequest>& getRequest() const { return request_; }
  // The request now counts as taken for sending.
  void dropRequest() { request_ = nullptr; }
  // The writer is going: a caller who lets go later reaches nothing.
  void detachWriter() { writer_ = nullptr; }
  vok::u32 getReferenceCount() const { return referenceCount(); }

 private:
  vok::osdep::CriticalSection* lock_;
  RequestReleaser* writer_;
  vok::SmartPtr<IRequest> request_;
  StatusBlock status_;
  StatusReadable readable_;
  vok::u64 id_;
  IRequestWritable::OnDisconnect onDisconnect_;
  bool clientHeld_;
};

}  // namespace netwriter
}  // namespace requests
}  // namespace orvel
}  // namespace qo
