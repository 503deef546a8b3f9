// The target's lock, transactions and store, driven as the endpoint drives
// them.
#include <gtest/gtest.h>

#include "Messages.h"
#include "SignatureList.h"
#include "TargetService.h"
#include "TargetTestSupport.h"
#include "qo/vok/ByteOrder.h"
#include "qo/vok/Guid.h"
#include "testing/TempDirectory.h"

namespace target_test {
namespace {

using namespace vexo_target;
using testing_support::TempDirectory;

const _GUID kNone{};

// A granted lock answers with the transaction id as 16 big-endian bytes. The size is tested again
// in the return because EXPECT_EQ does not stop the function, and a short reply must not be read
// as a GUID.
_GUID TransactionOf(const Reply& lockReply) {
  EXPECT_EQ(0, lockReply.result);
  EXPECT_EQ(16u, lockReply.data.size());
  return lockReply.data.size() == 16 ? qo::vok::LoadGuidBE(lockReply.data.data()) : kNone;
}

// Calls the service directly, without sockets: a connection is just the number passed to handle(),
// and its end is reported by hand through connectionClosed().
class TargetServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    restart();
  }
  // A new store and service over the same directory, as after a restart.
  void restart() {
    // The service refers to the store, so it must go before the store is replaced.
    service_.reset();
    // The new store is constructed before reset() deletes the old one, but it is opened only after
    // that.
    store_.reset(new TargetStore(dir_.at("state")));
    std::string error;
    ASSERT_TRUE(store_->open(error)) << error;
    service_.reset(new TargetService(*store_));
  }
  // Makes a new client GUID on each call, so two calls stand for two different clients even on the
  // same connection number.
  _GUID lock(uint64_t connection) {
    const _GUID client = qo::vok::Guid();
    return TransactionOf(service_->handle(connection, Command(kLock, kNone, GuidBytes(client))));
  }
  int32_t send(uint64_t connection, const DeployItem& item) {
    return service_->handle(connection, item).result;
  }
  // Asks over connection 1 whoever holds the lock, since queries are answered without it. On an
  // unexpected result the reply's summary is printed.
  std::string queried(const DeployItem& item, int32_t expected = 0) {
    const Reply r = service_->handle(1, item);
    EXPECT_EQ(expected, r.result) << r.summary;
    return r.data;
  }

  TempDirectory dir_;
  std::unique_ptr<TargetStore> store_;
  std::unique_ptr<TargetService> service_;
};

TEST_F(TargetServiceTest, TheRegistryAndItemsOfATransactionTakeEffectAtItsCommitOnly) {
  // A registry never installed is reported as kNoRegistry, while a missing item further down gives
  // kNothingStored.
  EXPECT_EQ(static_cast<int32_t>(kNoRegistry), service_->handle(1, RegistryItem(kQuery, "Rig", kNone)).result);
  const _GUID t = lock(1);
  EXPECT_EQ(0, send(1, Command(kBegin, t, GuidBytes(t))));
  EXPECT_EQ(0, send(1, Item(kInstall, "Motion", t, "motion bytes")));
  EXPECT_EQ(0, send(1, RegistryItem(kInstall, "Rig", t, "<registry one/>")));
  // A query sees only what is committed, even on the connection that staged the change.
  queried(RegistryItem(kQuery, "Rig", kNone), static_cast<int32_t>(kNoRegistry));
  queried(Item(kQuery, "Motion", kNone), static_cast<int32_t>(kNothingStored));
  // Commit ends the transaction but keeps the lock: the same id begins another transaction below
  // and is given up only by kUnlock.
  EXPECT_EQ(0, send(1, Command(kCommit, t, GuidBytes(t))));
  EXPECT_EQ("<registry one/>", queried(RegistryItem(kQuery, "Rig", kNone)));
  // Identities ignore letter case, as the endpoints' maps do.
  EXPECT_EQ("motion bytes", queried(Item(kQuery, "MOTION", kNone)));

  // Ended without commit: nothing of it stays.
  EXPECT_EQ(0, send(1, Command(kBegin, t, GuidBytes(t))));
  // The uninstall and the registry update are only staged, so ending the transaction has no stored
  // data to put back.
  EXPECT_EQ(0, send(1, Item(kUninstall, "Motion", t)));
  EXPECT_EQ(0, send(1, RegistryItem(kUpdate, "Rig", t, "<registry two/>")));
  EXPECT_EQ(0, send(1, Command(kEndWithoutCommit, t, GuidBytes(t))));
  EXPECT_EQ("<registry one/>", queried(RegistryItem(kQuery, "Rig", kNone)));
  EXPECT_EQ("motion bytes", queried(Item(kQuery, "Motion", kNone)));
  EXPECT_EQ(0, send(1, Command(kUnlock, t, GuidBytes(t))));

  // What was committed is there after a restart.
  restart();
  EXPECT_EQ("<registry one/>", queried(RegistryItem(kQuery, "Rig", kNone)));
  EXPECT_EQ("motion bytes", queried(Item(kQuery, "Motion", kNone)));
}

// A commit whose new resource cannot be written fails as a whole: what the
// old registry lists stays, and so do the updated signatures.
TEST_F(TargetServiceTest, ACommitThatCannotWriteAResourceChangesNothing) {
  const _GUID t = lock(1);
  EXPECT_EQ(0, send(1, Command(kBegin, t, GuidBytes(t))));
  EXPECT_EQ(0, send(1, Item(kInstall, "A", t, "a bytes")));
  EXPECT_EQ(0, send(1, RegistryItem(kInstall, "Rig", t, "<lists A/>")));
  EXPECT_EQ(0, send(1, Command(kCommit, t, GuidBytes(t))));
  // Set directly in the store, so that there is a signature which the failing commit could wrongly
  // remove.
  store_->setUpdatedSignature("A", "sig");

  EXPECT_EQ(0, send(1, Command(kBegin, t, GuidBytes(t))));
  // Staged ahead of the install that cannot be written: a commit that applied its items one after
  // another would already have lost "A" when it failed.
  EXPECT_EQ(0, send(1, Item(kUninstall, "A", t)));
  // A file name longer than the file system takes.
  EXPECT_EQ(0, send(1, Item(kInstall, std::string(200, 'B'), t, "b")));
  EXPECT_EQ(0, send(1, RegistryItem(kUpdate, "Rig", t, "<lists B/>")));
  // A little-endian count of 1, the identity's length of 1 and the letter make 4 + 4 + 1 = 9
  // bytes. The literal is split because "A" would otherwise be read as another hex digit of the
  // escape before it.
  const std::string identities("\x01\x00\x00\x00\x01\x00\x00\x00" "A", 9);
  EXPECT_EQ(0, send(1, Command(kRemoveUpdatedSignatures, t, identities)));
  // Every staging call above succeeded; the name that cannot be written shows only at the commit.
  EXPECT_EQ(static_cast<int32_t>(kCommitFailed), send(1, Command(kCommit, t, GuidBytes(t))));
  EXPECT_EQ("<lists A/>", queried(RegistryItem(kQuery, "Rig", kNone)));
  EXPECT_EQ("a bytes", queried(Item(kQuery, "A", kNone)));
  EXPECT_EQ(1u, store_->updatedSignatures().size());
  // A failed commit leaves the lock with its holder, who can still release it.
  EXPECT_EQ(0, send(1, Command(kUnlock, t, GuidBytes(t))));
}

TEST_F(TargetServiceTest, ALockIsRefusedWhileItsHolderIsThereAndTakenOverOnceItHasGone) {
  const _GUID first = lock(1);
  EXPECT_EQ(0, send(1, Command(kBegin, first, GuidBytes(first))));
  EXPECT_EQ(0, send(1, RegistryItem(kInstall, "Rig", first, "<half/>")));
  EXPECT_EQ(static_cast<int32_t>(kLockedByAnother),
            service_->handle(2, Command(kLock, kNone, GuidBytes(qo::vok::Guid()))).result);
  // Another transaction id changes nothing, with a lock or without one.
  const _GUID stranger = qo::vok::Guid();
  EXPECT_EQ(static_cast<int32_t>(kWrongTransaction), send(2, Command(kCommit, stranger, GuidBytes(stranger))));
  EXPECT_EQ(static_cast<int32_t>(kWrongTransaction), send(2, Command(kUnlock, stranger, GuidBytes(stranger))));
  // An item without a transaction would take effect at once, so the lock keeps it out too.
  EXPECT_EQ(static_cast<int32_t>(kLockedByAnother), send(2, Item(kInstall, "Loose", kNone, "x")));

  // Closing the connection only opens the lock to others; the staged transaction is lost when
  // somebody takes the lock.
  service_->connectionClosed(1);
  const _GUID second = lock(2);
  // Each lock hands out a new id, which is how a late command from the old holder is recognised.
  EXPECT_FALSE(SameGuid(first, second));
  // The old holder's transaction went with its lock.
  EXPECT_EQ(static_cast<int32_t>(kWrongTransaction), send(1, Command(kCommit, first, GuidBytes(first))));
  // The registry staged by the first holder was never committed, and the new lock did not inherit
  // it.
  queried(RegistryItem(kQuery, "Rig", kNone), static_cast<int32_t>(kNoRegistry));
  EXPECT_EQ(0, send(2, Command(kUnlock, second, GuidBytes(second))));
  EXPECT_FALSE(service_->locked());
}

TEST_F(TargetServiceTest, ReleasingTheHoldersConnectionRequestFreesTheLock) {
  const _GUID client = qo::vok::Guid();
  // The lock command below carries the same client GUID as this connection request, which ties the
  // lock to request 77.
  service_->connectionRequested(1, 77, client);
  TransactionOf(service_->handle(1, Command(kLock, kNone, GuidBytes(client))));
  // Another connection request of the same connection is not the holder's.
  service_->connectionRequested(1, 78, qo::vok::Guid());
  // Request 78 came over the same connection but for another client, so its release must not free
  // the lock.
  service_->requestReleased(1, 78);
  EXPECT_EQ(static_cast<int32_t>(kLockedByAnother),
            service_->handle(1, Command(kLock, kNone, GuidBytes(qo::vok::Guid()))).result);
  // Connection 1 is still open here: releasing the request is enough to let another client in.
  service_->requestReleased(1, 77);
  // The helper itself checks that the lock was granted.
  lock(1);
}

TEST_F(TargetServiceTest, TheHolderCarriesOnOverANewConnectionWhileNobodyTookItsLock) {
  const _GUID t = lock(1);
  EXPECT_EQ(0, send(1, Command(kBegin, t, GuidBytes(t))));
  EXPECT_EQ(0, send(1, RegistryItem(kInstall, "Rig", t, "<after/>")));
  service_->connectionClosed(1);
  // The commit arrives over connection 2 but names the transaction of the lock, and that id, not
  // the connection, is what counts.
  EXPECT_EQ(0, send(2, Command(kCommit, t, GuidBytes(t))));
  EXPECT_EQ("<after/>", queried(RegistryItem(kQuery, "Rig", kNone)));
  // Back with its holder, the lock is refused to others again.
  EXPECT_EQ(static_cast<int32_t>(kLockedByAnother),
            service_->handle(3, Command(kLock, kNone, GuidBytes(qo::vok::Guid()))).result);
}

TEST_F(TargetServiceTest, CommandsWithoutTheirLockOrTransaction) {
  const _GUID gone = qo::vok::Guid();
  // A restarted target holds no lock: unlocking and ending have nothing to
  // do, a commit cannot claim success.
  EXPECT_EQ(0, send(1, Command(kUnlock, gone, GuidBytes(gone))));
  EXPECT_EQ(0, send(1, Command(kEndWithoutCommit, gone, GuidBytes(gone))));
  // With no lock held the answer is kNoLock; kWrongTransaction is given when a lock is held under
  // another id.
  EXPECT_EQ(static_cast<int32_t>(kNoLock), send(1, Command(kCommit, gone, GuidBytes(gone))));
  EXPECT_EQ(static_cast<int32_t>(kNoLock), send(1, Item(kInstall, "Motion", gone, "x")));
  const _GUID t = lock(1);
  // The lock is held here but no transaction was begun, and that is answered with kNoLock as well.
  EXPECT_EQ(static_cast<int32_t>(kNoLock), send(1, Command(kCommit, t, GuidBytes(t))));
  EXPECT_EQ(static_cast<int32_t>(kNotImplemented), send(1, Command(6, t)));
  // Outside any lock, a caller's own sender installs at once.
  EXPECT_EQ(0, send(1, Command(kUnlock, t, GuidBytes(t))));
  // With no lock held, an item without a transaction needs no commit and can be queried straight
  // away.
  EXPECT_EQ(0, send(1, Item(kInstall, "Loose", kNone, "loose bytes")));
  EXPECT_EQ("loose bytes", queried(Item(kQuery, "Loose", kNone)));
}

TEST_F(TargetServiceTest, UpdatedSignaturesAreReportedAndDroppedAtCommit) {
  Reply none = service_->handle(1, Command(kUpdatedSignatures, kNone));
  EXPECT_EQ(0, none.result);
  // State 1 with result 0 means success with nothing to report; state 0 below comes with a list.
  EXPECT_EQ(1u, none.state);
  store_->setUpdatedSignature("Motion", "sig-2");
  store_->setUpdatedSignature("Drive", "sig-7");
  // Differs from the first identity only in letter case, so it replaces "sig-2" in place: three
  // calls leave two entries, and the first one reads "sig-3".
  store_->setUpdatedSignature("motion", "sig-3");
  const Reply listed = service_->handle(1, Command(kUpdatedSignatures, kNone));
  EXPECT_EQ(0u, listed.state);
  std::vector<std::pair<std::string, std::string>> list;
  ASSERT_TRUE(DecodeSignatureList(listed.data, list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("sig-3", list[0].second);

  // The identity list holding "MOTION": the count, then the identity.
  const std::string identities("\x01\x00\x00\x00\x06\x00\x00\x00MOTION", 14);
  const _GUID t = lock(1);
  EXPECT_EQ(0, send(1, Command(kBegin, t, GuidBytes(t))));
  EXPECT_EQ(0, send(1, Command(kRemoveUpdatedSignatures, t, identities)));
  // The removal is only staged, so both signatures are still there until the commit.
  EXPECT_EQ(2u, store_->updatedSignatures().size());
  EXPECT_EQ(0, send(1, Command(kCommit, t, GuidBytes(t))));
  // Reopening the directory shows that the removal reached the disk and not just the store in
  // memory.
  restart();
  ASSERT_EQ(1u, store_->updatedSignatures().size());
  EXPECT_EQ("Drive", store_->updatedSignatures()[0].first);
  // The count promises five identities and none follow, so the list is refused when it arrives and
  // not left for a commit.
  EXPECT_EQ(static_cast<int32_t>(kInvalidArgument),
            send(1, Command(kRemoveUpdatedSignatures, kNone, std::string("\x05\x00\x00\x00", 4))));
}

}  // namespace
}  // namespace target_test
