/*
 * Checks StatusChain, which carries a code, an optional message and an optional list of details
 * that have a code and message of their own. A missing message or list is a null pointer, and that
 * is kept distinct from an empty one. Most tests concern assignment: it must copy deeply, replace
 * everything the target had, leave the target as it was when an allocation fails, and do nothing
 * on self-assignment. SampleChain supplies the source for the copying and failure tests.
 */
#include "qo/vok/StatusChain.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "qo/vok/osdep/Allocation.h"

namespace qo {
namespace vok {
namespace {

std::string Narrow(const WString* w) {
  // Tells a missing message from an empty one, which gives "". The cast below keeps only the low
  // byte, enough for the ASCII texts used here.
  if (w == nullptr) return "(none)";
  std::string s;
  for (WChar c : *w) s.push_back(static_cast<char>(c));
  return s;
}

TEST(StatusChain, NewChainHasFailed) {
  const StatusChain s;
  EXPECT_EQ(s.code, static_cast<i32>(0x80004005u));
  EXPECT_LT(s.code, 0);
  EXPECT_EQ(s.getMessage(), nullptr);
  EXPECT_EQ(s.getDetail(), nullptr);
}

TEST(StatusChain, Messages) {
  StatusChain s;
  // Passing null sets an empty message; it does not remove the message. That is what clearMessage
  // is for.
  s.setMessage(nullptr);
  EXPECT_EQ(Narrow(s.getMessage()), "");
  const WString text(u"socket closed");
  s.setMessage(&text);
  EXPECT_EQ(Narrow(s.getMessage()), "socket closed");
  EXPECT_NE(s.getMessage(), &text);
  s.clearMessage();
  EXPECT_EQ(s.getMessage(), nullptr);
}

// Code -7, message "first", three details: -1 "first", -2 none, -3 "second".
StatusChain SampleChain() {
  // Both strings end with this function, so the returned chain must hold copies of them.
  const WString one(u"first");
  const WString two(u"second");
  StatusChain chain;
  chain.code = -7;
  chain.setMessage(&one);
  chain.appendDetail(-1, &one);
  chain.appendDetail(-2, nullptr);
  chain.appendDetail(-3, &two);
  return chain;
}

TEST(StatusChain, AssignmentCopiesCodeMessageAndDetails) {
  const StatusChain source = SampleChain();

  struct Case {
    const char* name;
    void (*prepare)(StatusChain&);
  } const cases[] = {
      {"empty target", [](StatusChain&) {}},
      {"target with message and details",
       [](StatusChain& t) {
         const WString old(u"old");
         t.setMessage(&old);
         t.appendDetail(5, &old);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On the heap so that it can be deleted in the middle of the test, while the source and the
    // copy are still in use.
    StatusChain* target = new StatusChain;
    c.prepare(*target);
    *target = source;
    EXPECT_EQ(target->code, -7);
    EXPECT_EQ(Narrow(target->getMessage()), "first");
    ASSERT_NE(target->getDetail(), nullptr);
    const StatusChain::DetailList& d = *target->getDetail();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].code, -1);
    EXPECT_EQ(Narrow(d[0].getMessage()), "first");
    EXPECT_EQ(d[1].getMessage(), nullptr);
    EXPECT_EQ(Narrow(d[2].getMessage()), "second");
    // Equal text at different addresses: the details' messages are copied, not shared.
    EXPECT_NE(d[0].getMessage(), (*source.getDetail())[0].getMessage());
    StatusChain copy(*target);  // copies are deep too
    delete target;               // leaves the source and the copy intact
    EXPECT_EQ(Narrow((*source.getDetail())[2].getMessage()), "second");
    EXPECT_EQ(Narrow((*copy.getDetail())[0].getMessage()), "first");
    EXPECT_EQ(Narrow(copy.getMessage()), "first");
  }
}

// Whichever allocation of an assignment fails, the target keeps its code,
// message and details, with or without a list of its own before.
TEST(StatusChain, AFailedAssignmentLeavesTheTargetAsItWas) {
  const WString old(u"old");
  const StatusChain source = SampleChain();
  for (bool targetHasDetails : {false, true}) {
    // Each pass lets skip allocations succeed and fails the one after them, so the failure moves
    // through the assignment step by step. The loop ends when the assignment finishes without a
    // throw, which means that skip has passed its last allocation. No fixed number of allocations
    // is assumed.
    for (unsigned skip = 0;; ++skip) {
      SCOPED_TRACE(testing::Message() << targetHasDetails << " " << skip);
      // Built anew for each pass, and before failures are switched on, so that only the assignment
      // can meet them.
      StatusChain target;
      target.code = 5;
      target.setMessage(&old);
      if (targetHasDetails) target.appendDetail(9, &old);
      osdep::SetAllocationFailures(skip, 1);
      bool threw = false;
      try {
        target = source;
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      // Switched off before the checks, so that a failure still pending after a successful
      // assignment cannot hit later code.
      osdep::SetAllocationFailures(0, 0);
      if (!threw) {
        EXPECT_EQ(target.code, -7);
        EXPECT_EQ(target.getDetail()->size(), 3u);
        break;
      }
      EXPECT_EQ(target.code, 5);
      EXPECT_EQ(Narrow(target.getMessage()), "old");
      if (targetHasDetails) {
        ASSERT_NE(target.getDetail(), nullptr);
        ASSERT_EQ(target.getDetail()->size(), 1u);
        EXPECT_EQ((*target.getDetail())[0].code, 9);
      } else {
        EXPECT_EQ(target.getDetail(), nullptr);
      }
    }
  }
}

TEST(StatusChain, AssigningAPlainChainDropsMessageAndDetails) {
  const WString text(u"text");
  StatusChain s;
  s.setMessage(&text);
  s.appendDetail(1, &text);
  StatusChain plain;
  plain.code = 0;
  s = plain;
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.getMessage(), nullptr);
  EXPECT_EQ(s.getDetail(), nullptr);
}

TEST(StatusChain, SelfAssignmentLeavesItUnchanged) {
  const WString text(u"kept");
  StatusChain s;
  s.code = -3;
  s.setMessage(&text);
  s.appendDetail(-4, &text);
  const WString* message = s.getMessage();
  // The reference makes this a self-assignment without naming the same variable on both sides.
  StatusChain& same = s;
  s = same;
  s.assignCodeAndMessage(same);
  EXPECT_EQ(s.code, -3);
  // The address must be unchanged as well, so the message was not released and copied again.
  EXPECT_EQ(s.getMessage(), message);
  EXPECT_EQ(Narrow(s.getMessage()), "kept");
  ASSERT_NE(s.getDetail(), nullptr);
  ASSERT_EQ(s.getDetail()->size(), 1u);
  EXPECT_EQ(Narrow((*s.getDetail())[0].getMessage()), "kept");
}

TEST(StatusChain, UsualSuccessReport) {
  const WString text(u"x");
  StatusChain s;
  s.setMessage(&text);
  s.ensureDetail();
  s.code = 0;
  s.clearMessage();
  s.clearDetail();
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.getMessage(), nullptr);
  EXPECT_EQ(s.getDetail(), nullptr);
  // After clearDetail the list is created again, empty.
  EXPECT_EQ(s.ensureDetail().size(), 0u);
}

}  // namespace
}  // namespace vok
}  // namespace qo
