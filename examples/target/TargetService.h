// The request processor's deployment logic: the lock, the transaction and
// what each command kind does with the store. Connections are numbered by
// the server; every call is made under the service's own lock, so any
// number of connection threads may call in.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DeployPacket.h"
#include "TargetStore.h"

namespace vexo_target {

// Command kinds of the sender's payload.
enum : uint32_t {
  kInstall = 0,
  kUninstall = 1,
  kUpdate = 2,
  kQuery = 3,
  kBegin = 4,
  kCommit = 5,
  kEndWithoutCommit = 7,
  kLock = 10,
  kUnlock = 11,
  kUpdatedSignatures = 13,
  kRemoveUpdatedSignatures = 14,
};

// Codes of our answers.
enum : uint32_t {
  kNotImplemented = 0x80004001u,
  kInvalidArgument = 0x80070057u,
  kNothingStored = 0x80DF0008u,
  kCommitFailed = 0x80DF000Bu,
  kBadXml = 0x80DF000Eu,
  kNoRegistry = 0x80DF0012u,
  kLockedByAnother = 0x80DF0015u,
  kNoLock = 0x80DF0016u,
  kWrongTransaction = 0x80DF0017u,
};

struct Reply {
  int32_t result = 0;
  uint32_t state = 0;  // 1: nothing to report
  std::string data;
  // What the item was, for the log line.
  std::string summary;
};

const char* KindName(uint32_t kind);

class TargetService {
 public:
  explicit TargetService(TargetStore& store, double formatVersion = 2.0);

  double formatVersion() const { return formatVersion_; }

  // By value: the item's resource moves on into the store's changes.
  Reply handle(uint64_t connection, DeployItem item);
  // A connection request names the client's connection; releasing its id,
  // or closing the connection, lets another client take a lock over.
  void connectionRequested(uint64_t connection, uint64_t requestId, const _GUID& client);
  void requestReleased(uint64_t connection, uint64_t requestId);
  void connectionClosed(uint64_t connection);

  // For the tests and the log: whether a lock is held.
  bool locked() const;

 private:
  struct Lock {
    bool held = false;
    bool orphaned = false;  // its holder has gone: another client may take it
    uint64_t connection = 0;
    _GUID client{};
    uint64_t clientRequest = 0;
    _GUID transaction{};
    bool open = false;
    TargetStore::Changes staged;
  };

  Reply lock(uint64_t connection, const DeployItem& item);
  Reply unlock(const DeployItem& item);
  // Kinds that change something: the transaction id must be the lock's.
  Reply guarded(uint64_t connection, DeployItem& item);
  // atCommit: staged in the open transaction rather than applied at once.
  // Takes the item's resource.
  Reply change(DeployItem& item, TargetStore::Changes& into, bool atCommit);
  Reply applyAtOnce(DeployItem& item);
  Reply query(const DeployItem& item);
  Reply updatedSignatures();
  void release();

  TargetStore& store_;
  const double formatVersion_;
  mutable std::mutex mutex_;
  Lock current_;
  // Per connection, the connection requests that are still live.
  struct LiveRequest {
    uint64_t connection;
    uint64_t id;
    _GUID client;
  };
  std::vector<LiveRequest> live_;
};

}  // namespace vexo_target
