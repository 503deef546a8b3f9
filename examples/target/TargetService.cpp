/*
 * Carries out deployment items against a TargetStore under one global lock, which a client takes,
 * works under and gives up. handle() dispatches by kind: queries read the store directly, while
 * changes go through guarded(), which checks the lock and transaction and then either stages them
 * until commit or applies them at once. Connection events mark a lock as orphaned instead of
 * releasing it, so its holder may come back and another client may take it over. One mutex covers
 * the lock state and the list of live connection requests.
 */
#include "TargetService.h"

#include <cstdio>

#include "AssemblyText.h"
#include "Messages.h"
#include "SignatureList.h"
#include "qo/deploy/endpoint/host/HandlerIds.h"
#include "qo/vok/Guid.h"

namespace vexo_target {
namespace {

const char* const kRegistryDestination = "*Config*/masterRegistry.xml";

std::string Hex(int32_t code) {
  char text[16];
  // The cast shows a negative code as its 32-bit pattern: -1 becomes 0xFFFFFFFF.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

Reply Failure(uint32_t code, std::string summary) {
  Reply r;
  r.result = static_cast<int32_t>(code);
  r.summary = std::move(summary);
  return r;
}

// Both the handler and the path must match; an item that meets only one of them is treated as an
// ordinary resource.
bool IsRegistry(const DeployItem& item, const AssemblyText& text) {
  return SameGuid(item.handler, qo::deploy::handlers::file::kHandlerId) &&
         text.destinationPath == kRegistryDestination;
}

}  // namespace

const char* KindName(uint32_t kind) {
  switch (kind) {
    case kInstall: return "install";
    case kUninstall: return "uninstall";
    case kUpdate: return "update";
    case kQuery: return "query";
    case kBegin: return "begin";
    case kCommit: return "commit";
    case kEndWithoutCommit: return "end-without-commit";
    case kLock: return "lock";
    case kUnlock: return "unlock";
    case kUpdatedSignatures: return "updated-signatures";
    case kRemoveUpdatedSignatures: return "remove-updated-signatures";
    default: return "unknown";
  }
}

TargetService::TargetService(TargetStore& store, double formatVersion)
    : store_(store), formatVersion_(formatVersion) {}

bool TargetService::locked() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return current_.held;
}

void TargetService::connectionRequested(uint64_t connection, uint64_t requestId,
                                        const _GUID& client) {
  std::lock_guard<std::mutex> guard(mutex_);
  live_.push_back(LiveRequest{connection, requestId, client});
}

void TargetService::requestReleased(uint64_t connection, uint64_t requestId) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = live_.begin(); it != live_.end(); ++it) {
    if (it->connection != connection || it->id != requestId) continue;
    // Giving up the connection request of the client that holds the lock counts as that client
    // leaving, even if its connection stays open.
    if (current_.held && SameGuid(current_.client, it->client)) current_.orphaned = true;
    live_.erase(it);
    return;
  }
}

void TargetService::connectionClosed(uint64_t connection) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The lock stays held with its staged changes, so the holder can go on over a new connection by
  // naming the same transaction.
  if (current_.held && current_.connection == connection) current_.orphaned = true;
  for (auto it = live_.begin(); it != live_.end();)
    it = it->connection == connection ? live_.erase(it) : it + 1;
}

// Replacing the whole struct also drops staged changes and the open transaction. The caller must
// already hold mutex_.
void TargetService::release() { current_ = Lock(); }

Reply TargetService::handle(uint64_t connection, DeployItem item) {
  // Held for the whole item, store access included, so items from different connections run one
  // after another. The methods called below must not lock mutex_ again, as a std::mutex is not
  // recursive; that rules out calling locked() from them.
  std::lock_guard<std::mutex> guard(mutex_);
  Reply r;
  switch (item.kind) {
    case kLock: r = lock(connection, item); break;
    case kUnlock: r = unlock(item); break;
    case kQuery: r = query(item); break;
    case kUpdatedSignatures: r = updatedSignatures(); break;
    case kInstall:
    case kUninstall:
    case kUpdate:
    case kBegin:
    case kCommit:
    case kEndWithoutCommit:
    case kRemoveUpdatedSignatures: r = guarded(connection, item); break;
    default: r = Failure(kNotImplemented, "not implemented"); break;
  }
  // Gives a line such as "updated-signatures none -> " and the result in hex; the extra space is
  // left out when there is no summary.
  r.summary = std::string(KindName(item.kind)) + (r.summary.empty() ? "" : " ") + r.summary +
              " -> " + Hex(r.result);
  return r;
}

Reply TargetService::lock(uint64_t connection, const DeployItem& item) {
  // Only an orphaned lock can be taken over. Even the present holder is refused if it asks again
  // while its lock is in good order.
  if (current_.held && !current_.orphaned) return Failure(kLockedByAnother, "refused: locked");
  const bool takenOver = current_.held;
  release();
  current_.held = true;
  current_.connection = connection;
  const std::string_view client = item.resourceBytes();
  // Kept so that requestReleased() can match the holder with its connection request. With fewer
  // than 16 bytes the field keeps its default.
  if (client.size() >= 16) current_.client = qo::vok::LoadGuidBE(client.data());
  // A fresh transaction GUID for each lock: after a takeover, items that name the former holder's
  // transaction are refused.
  current_.transaction = qo::vok::Guid();
  Reply r;
  r.data = GuidBytes(current_.transaction);
  r.summary = std::string(takenOver ? "taken over, " : "") + "transaction " +
              GuidText(current_.transaction);
  return r;
}

Reply TargetService::unlock(const DeployItem& item) {
  // Unlocking a lock nobody holds (the target restarted) has nothing to do.
  if (!current_.held) return Reply();
  if (!SameGuid(item.transaction, current_.transaction))
    return Failure(kWrongTransaction, "refused: another transaction");
  // Worked out before release(), which wipes the staged changes it looks at.
  const bool discarded = current_.open && !current_.staged.empty();
  release();
  Reply r;
  if (discarded) r.summary = "open transaction discarded";
  return r;
}

Reply TargetService::guarded(uint64_t connection, DeployItem& item) {
  const bool command = item.kind == kBegin || item.kind == kCommit || item.kind == kEndWithoutCommit;
  const bool withoutLock = qo::deploy::IsNullGuid(item.transaction);
  // An orphaned lock still counts as held here, so items without a transaction are refused until
  // it is unlocked.
  if (withoutLock) {
    // A caller of its own sender, outside any lock: items apply at once.
    if (current_.held) return Failure(kLockedByAnother, "refused: locked");
    if (command) return Failure(kNoLock, "refused: no lock");
    return applyAtOnce(item);
  }
  if (!current_.held) {
    // Ending a transaction is accepted when no lock is held, since there is nothing left to
    // discard.
    if (item.kind == kEndWithoutCommit) return Reply();
    return Failure(kNoLock, "refused: no lock");
  }
  if (!SameGuid(item.transaction, current_.transaction))
    return Failure(kWrongTransaction, "refused: another transaction");
  // The holder is back (a new connection after a lost one).
  current_.connection = connection;
  current_.orphaned = false;
  switch (item.kind) {
    case kBegin: {
      // A second begin throws away whatever the first had staged.
      current_.staged = TargetStore::Changes();
      current_.open = true;
      return Reply();
    }
    case kCommit: {
      if (!current_.open) return Failure(kNoLock, "refused: no transaction");
      const bool ok = store_.apply(current_.staged);
      // Cleared whether or not the store took the changes: after a failed commit the client has to
      // begin and send its items again, but it keeps the lock.
      current_.staged = TargetStore::Changes();
      current_.open = false;
      return ok ? Reply() : Failure(kCommitFailed, "store failed");
    }
    case kEndWithoutCommit: {
      current_.staged = TargetStore::Changes();
      current_.open = false;
      return Reply();
    }
    default: break;
  }
  if (current_.open) return change(item, current_.staged, true);
  return applyAtOnce(item);
}

Reply TargetService::applyAtOnce(DeployItem& item) {
  TargetStore::Changes changes;
  Reply r = change(item, changes, false);
  // With a negative result the store is not touched. The changes may only borrow the frame's
  // bytes, so they are applied here, before the next frame is read.
  if (r.result >= 0 && !store_.apply(changes)) return Failure(kCommitFailed, "store failed");
  return r;
}

// Adds one item to a set of changes without touching the store. Each refusal returns before into
// is altered, so a bad item leaves what was staged earlier as it was.
Reply TargetService::change(DeployItem& item, TargetStore::Changes& into, bool atCommit) {
  const char* when = atCommit ? ", at commit" : "";
  if (item.kind == kRemoveUpdatedSignatures) {
    std::vector<std::string> identities;
    if (!DecodeIdentityList(std::string(item.resourceBytes()), identities))
      return Failure(kInvalidArgument, "unreadable identity list");
    Reply r;
    for (const std::string& identity : identities) {
      into.droppedSignatures.push_back(identity);
      r.summary += (r.summary.empty() ? "" : ", ") + identity;
    }
    r.summary += when;
    return r;
  }
  AssemblyText text;
  if (!ReadAssemblyText(item.xml, text)) return Failure(kBadXml, "unreadable assembly XML");
  Reply r;
  if (IsRegistry(item, text)) {
    if (item.kind == kUninstall) return Failure(kInvalidArgument, "the master registry itself");
    r.summary = "master registry \"" + text.identity + "\", " +
                std::to_string(item.resourceBytes().size()) + " bytes" + when;
    into.hasRegistry = true;
    into.registry = item.takeResource();
    return r;
  }
  if (item.kind == kUninstall) {
    // Recorded as an entry in its own right, not by erasing the key, so that the store learns of
    // the removal. It replaces an install of the same identity staged earlier.
    into.resources[IdentityKey(text.identity)] = TargetStore::Resource();
    r.summary = "\"" + text.identity + "\"" + when;
  } else {
    r.summary = "\"" + text.identity + "\" (" + text.name + "), " +
                std::to_string(item.resourceBytes().size()) + " bytes" + when;
    TargetStore::Resource stored;
    stored.present = true;
    // Applied at once, the frame's bytes go to the file as they lie; staged,
    // the transaction keeps a copy of its own.
    if (atCommit || item.lentResource.data() == nullptr) {
      // The summary has already read the resource's size; taking the bytes comes after that.
      stored.kept = item.takeResource();
    } else {
      stored.lent = item.lentResource;
    }
    into.resources[IdentityKey(text.identity)] = std::move(stored);
  }
  return r;
}

// Needs no lock and reads only the store, so changes staged in an open transaction do not show
// until commit.
Reply TargetService::query(const DeployItem& item) {
  AssemblyText text;
  if (!ReadAssemblyText(item.xml, text)) return Failure(kBadXml, "unreadable assembly XML");
  Reply r;
  if (IsRegistry(item, text)) {
    if (!store_.hasRegistry()) return Failure(kNoRegistry, "master registry: none");
    r.data = store_.registry();
    r.summary = "master registry, " + std::to_string(r.data.size()) + " bytes";
    return r;
  }
  if (!store_.resource(text.identity, r.data))
    return Failure(kNothingStored, "\"" + text.identity + "\": nothing stored");
  r.summary = "\"" + text.identity + "\", " + std::to_string(r.data.size()) + " bytes";
  return r;
}

Reply TargetService::updatedSignatures() {
  const TargetStore::SignatureList list = store_.updatedSignatures();
  Reply r;
  if (list.empty()) {
    // An empty list is reported through state 1 with no data, not as an encoded list with count 0.
    r.state = 1;
    r.summary = "none";
    return r;
  }
  r.data = EncodeSignatureList(list);
  r.summary = std::to_string(list.size()) + " entries";
  return r;
}

}  // namespace vexo_target
