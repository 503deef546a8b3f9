/*
 * Exercises the socket owner that queues received bytes until a taker fetches them, and the
 * factory for non-blocking client sockets. The queue tests push text in with receive() and pull it
 * out with takeReceived(), where the status code tells a delivered buffer from an empty queue. The
 * owner works under a critical section given to it from outside, and one test holds that lock to
 * show a reception waiting. The factory tests run without and with a library registration, which
 * decides whether null or a working socket comes back.
 */
#include "qo/orvelXT/compat/BufferingSocketOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "ClassicDouble.h"
#include "SocketTestSupport.h"
#include "qo/orvelXT/compat/ClientSocketManager.h"
#include "testing/CapturedLog.h"

namespace socket_test {
namespace {

using qo::orvelXT::compat::BufferingSocketOwner;
using qo::orvelXT::compat::IClientSocketNoBlock;
using qo::orvelXT::compat::NewClientSocketNoBlock;
using qo::orvelXT::compat::RegisterLibrary;
using qo::vok::AutoBuffer;
using qo::vok::BufferWrapper;
using qo::vok::SmartPtr;
using qo::vok::StatusChain;

// The code takeReceived() gives when the queue is empty; the caller's buffer then keeps its old
// contents.
const i32 kNothing = static_cast<i32>(0x8ABC7003u);

std::string Text(const AutoBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

void Receive(BufferingSocketOwner& owner, const std::string& text) {
  StatusChain status;
  owner.receive(BufferWrapper(text.data(), static_cast<u32>(text.size())), status);
  EXPECT_EQ(0, status.code);
}

class BufferingSocketOwnerTest : public ::testing::Test {
 protected:
  // Declared before the owner, so it is destroyed after it: the owner was built with a pointer to
  // this lock.
  qo::vok::osdep::CriticalSection lock;
  SmartPtr<BufferingSocketOwner> owner{new BufferingSocketOwner(&lock)};
};

TEST_F(BufferingSocketOwnerTest, NothingReceivedLeavesTheBufferAlone) {
  AutoBuffer out("keep", 4);
  StatusChain status;
  owner->takeReceived(out, status);
  EXPECT_EQ(kNothing, status.code);
  EXPECT_EQ("keep", Text(out));
}

TEST_F(BufferingSocketOwnerTest, BuffersComeOutInArrivalOrderAndStayIntact) {
  Receive(*owner, "first");
  Receive(*owner, "second");
  AutoBuffer a;
  StatusChain status;
  owner->takeReceived(a, status);
  EXPECT_EQ(0, status.code);
  // While the taker still holds "first", more arrives through the reused node.
  Receive(*owner, "third, longer than the others");
  Receive(*owner, "4");
  // Four separate buffers stay alive to the end, so a node reused too early would show up as
  // changed text in an older one.
  AutoBuffer b, c, d;
  owner->takeReceived(b, status);
  owner->takeReceived(c, status);
  owner->takeReceived(d, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ("first", Text(a));
  EXPECT_EQ("second", Text(b));
  EXPECT_EQ("third, longer than the others", Text(c));
  EXPECT_EQ("4", Text(d));
  owner->takeReceived(d, status);
  EXPECT_EQ(kNothing, status.code);
  EXPECT_EQ("4", Text(d));
}

TEST_F(BufferingSocketOwnerTest, AtMostTwentySpareNodes) {
  // All 25 receptions wait at once, which needs 25 nodes. Taking them frees 25, but the count
  // stops at 20 spares, so five are not kept.
  for (int i = 0; i < 25; ++i) Receive(*owner, "data " + std::to_string(i));
  for (int i = 0; i < 25; ++i) {
    AutoBuffer out;
    StatusChain status;
    owner->takeReceived(out, status);
    EXPECT_EQ("data " + std::to_string(i), Text(out));
  }
  EXPECT_EQ(20u, owner->spareCount());
  EXPECT_EQ(0u, owner->receivedCount());
}

TEST_F(BufferingSocketOwnerTest, SteadyTrafficReusesOneNodeAndItsMemory) {
  const qo::vok::u8* memory = nullptr;
  for (int i = 0; i < 50; ++i) {
    // The i % 10 keeps each text at nine characters, so a reused buffer never has to grow.
    Receive(*owner, "message " + std::to_string(i % 10));
    {
      AutoBuffer out;
      StatusChain status;
      owner->takeReceived(out, status);
      EXPECT_EQ("message " + std::to_string(i % 10), Text(out));
      // Pass 0 is not held to any address. Pass 1 sets the reference and passes 2 to 49 must get
      // the same memory. The inner scope ends the taker's buffer before the next reception.
      if (i == 1) {
        memory = out.data();
      } else if (i > 1) {
        EXPECT_EQ(memory, out.data());
      }
    }
    EXPECT_EQ(1u, owner->spareCount());
  }
}

// An empty message counts as a message: the status is 0 rather than kNothing, and the old "x" is
// replaced by a buffer of size 0.
TEST_F(BufferingSocketOwnerTest, AnEmptyReceptionIsQueued) {
  Receive(*owner, "");
  AutoBuffer out("x", 1);
  StatusChain status;
  owner->takeReceived(out, status);
  EXPECT_EQ(0, status.code);
  EXPECT_EQ(0u, out.size());
}

TEST_F(BufferingSocketOwnerTest, StatesAndTokensAreIgnored) {
  StatusChain stateStatus;
  StatusChain status;
  owner->status(5, stateStatus, status);
  EXPECT_EQ(0, status.code);
  StatusChain token;
  owner->onAccessTokenChange(SmartPtr<qo::security::IAccessToken>(), token);
  EXPECT_EQ(0, token.code);
  EXPECT_EQ(0u, owner->receivedCount());
}

// A VxWorks task entry takes ten arguments; the owner and the flag travel as pointers in the first
// two. The flag is set after Receive() returns, so it proves that the reception got through the
// lock.
int ReceiveTask(_Vx_usr_arg_t owner, _Vx_usr_arg_t done, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t) {
  Receive(*reinterpret_cast<BufferingSocketOwner*>(owner), "late");
  *reinterpret_cast<std::atomic<bool>*>(done) = true;
  return 0;
}

TEST_F(BufferingSocketOwnerTest, AReceptionWaitsForTheGivenLock) {
  std::atomic<bool> done(false);
  lock.enter();
  ASSERT_NE(ERROR, taskSpawn("tReceive", 100, 0, 32768, ReceiveTask,
                             reinterpret_cast<_Vx_usr_arg_t>(owner.get()),
                             reinterpret_cast<_Vx_usr_arg_t>(&done), 0, 0, 0, 0, 0, 0, 0, 0));
  // Gives the task 20 ticks to reach the lock. Without the delay, the two checks below could pass
  // merely because the task had not run yet.
  taskDelay(20);
  EXPECT_FALSE(done);
  EXPECT_EQ(0u, owner->receivedCount());
  lock.leave();
  // The task uses the owner and the local flag by pointer, so the test waits for it to finish
  // before they go out of scope.
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  EXPECT_EQ(1u, owner->receivedCount());
}

// Two codes are in play: the caller's status gets 0x8ABC7002, while the owner hears state 6 and
// then 7, both with 0x80004004.
TEST(NewClientSocketNoBlock, UnregisteredGivesNullAfterTellingTheEnd) {
  SmartPtr<RecordingOwner> owner(new RecordingOwner);
  StatusChain status;
  SmartPtr<IClientSocketNoBlock> socket =
      NewClientSocketNoBlock(Info(), OrvelSessionPtr(), owner, false, status);
  EXPECT_EQ(nullptr, socket.get());
  EXPECT_EQ(static_cast<i32>(0x8ABC7002u), status.code);
  const auto told = owner->states();
  ASSERT_EQ(2u, told.size());
  EXPECT_EQ(6u, told[0].state);
  EXPECT_EQ(7u, told[1].state);
  EXPECT_EQ(static_cast<i32>(0x80004004u), told[0].code);
  EXPECT_EQ(static_cast<i32>(0x80004004u), told[1].code);
}

TEST(NewClientSocketNoBlock, RegisteredGivesANonBlockingSocket) {
  ControllerRoot root;
  ASSERT_TRUE(root.ok());
  testing_support::CapturedLog log(false);
  StatusChain registered;
  // Held in a local for the whole test, because a socket is only made while the library is
  // registered.
  SmartPtr<qo::vok::IRefCounted> registration = RegisterLibrary(registered);
  qo::vok::osdep::CriticalSection lock;
  SmartPtr<BufferingSocketOwner> owner(new BufferingSocketOwner(&lock));
  StatusChain status;
  SmartPtr<IClientSocketNoBlock> socket =
      NewClientSocketNoBlock(Info(), OrvelSessionPtr(), owner, false, status);
  ASSERT_NE(nullptr, socket.get());
  EXPECT_EQ(0, status.code);
  AutoBuffer data("abc", 3);
  StatusChain sent;
  socket->sendNoBlock(data, sent);
  EXPECT_EQ(0, sent.code);
  // The same socket accepts sendNoBlock() but refuses the blocking send with 0x8ABC0003.
  socket->send(BufferWrapper(data), false, sent);
  EXPECT_EQ(static_cast<i32>(0x8ABC0003u), sent.code);
  u32 state = 0, changes = 0;
  StatusChain stateStatus;
  socket->getStatus(state, stateStatus, changes, status);
  EXPECT_EQ(2u, state);
  socket->disconnect(status);
}

}  // namespace
}  // namespace socket_test
