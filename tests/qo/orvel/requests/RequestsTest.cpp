/*
 * Checks the small parts that requests are built from: the section format they serialize to, the
 * reference they hold on a status sink, and the exception that carries a connection error.
 * Serialization moves a cursor toward an end pointer and throws when the room is too small. A
 * section is opened, filled through the same cursor and then finished, which settles its length.
 * The test doubles exist to reach the base class and to watch a reference count from outside.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qo/orvel/requests/BaseRequest.h"
#include "qo/orvel/requests/ConnectionErrorException.h"
#include "qo/orvel/requests/RequestFactories.h"
#include "qo/orvel/requests/StaticStatusWritable.h"
#include "qo/orvel/requests/VersionedSection.h"
#include "qo/vok/Exception.h"
#include "qo/vok/Serialize.h"

using namespace qo::orvel::requests;
using qo::vok::SmartPtr;
using qo::vok::u8;

namespace {

// Supplies just the two overrides that BaseRequest needs to be created, so the tests see its own
// serialization.
class PlainRequest : public BaseRequest {
 public:
  PlainRequest(qo::vok::u32 context, const SmartPtr<IStatusWritable>& sink) : BaseRequest(context, sink) {}
  _GUID getRequestType() const override { return _GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}; }
  qo::vok::u32 process() override { return 0; }
};

// A sink that counts its references and tells when it goes.
class CountedSink : public qo::vok::RefCountedImplementation<IStatusWritable, qo::vok::RefCountedThreadSafePolicy> {
 public:
  explicit CountedSink(bool* gone) : gone_(gone) {}
  ~CountedSink() override { *gone_ = true; }
  void setStatus(ConnectionStatus, qo::vok::u32, const qo::vok::WString&) override {}
  void setProgress(const qo::vok::WString&, qo::vok::u32, qo::vok::u32, const qo::vok::WString&, qo::vok::u32,
                   qo::vok::u32) override {}
  void setReturnValue(const VarData&) override {}
  bool isRequestDead() override { return false; }
  qo::vok::u32 count() const { return referenceCount(); }

 private:
  bool* gone_;
};

// The six bytes are a little-endian u32 length of 6, counting itself, and a u16 version of 0.
TEST(BaseRequestTest, WritesOneEmptySectionIntoExactlyItsRoom) {
  SmartPtr<IRequest> request(new PlainRequest(7, nullptr));
  EXPECT_EQ(request->serializationSize(), 6u);
  EXPECT_EQ(request->getContext(), 7u);
  u8 buffer[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  u8* cursor = buffer;
  request->serialize(cursor, buffer + 6);
  EXPECT_EQ(cursor, buffer + 6);
  EXPECT_EQ(std::vector<u8>(buffer, buffer + 6), (std::vector<u8>{0x06, 0, 0, 0, 0, 0}));
}

TEST(BaseRequestTest, TooLittleRoomWritesNothing) {
  SmartPtr<IRequest> request(new PlainRequest(1, nullptr));
  u8 buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  // Starting at buffer + 1 keeps the end pointer inside the array even for a room of -1, where the
  // end lies before the cursor. The room is checked before the first write, so the cursor and the
  // 0xAA bytes stay as they were.
  for (int room : {5, 0, -1}) {
    SCOPED_TRACE(room);
    u8* cursor = buffer + 1;
    EXPECT_THROW(request->serialize(cursor, buffer + 1 + room), qo::vok::exception::BufferOverflow);
    EXPECT_EQ(cursor, buffer + 1);
    for (u8 b : buffer) EXPECT_EQ(b, 0xAA);
  }
}

// The request holds its own reference: the count is 2 while it lives and 1 afterwards. Dropping
// the last one destroys the sink, so the raw pointer must not be used after that.
TEST(BaseRequestTest, KeepsItsStatusSinkForItsWholeLife) {
  bool gone = false;
  CountedSink* sink = new CountedSink(&gone);
  SmartPtr<IStatusWritable> held(sink);
  {
    SmartPtr<IRequest> request(new PlainRequest(1, held));
    EXPECT_EQ(sink->count(), 2u);
  }
  EXPECT_EQ(sink->count(), 1u);
  held = nullptr;
  EXPECT_TRUE(gone);
}

// The section follows the cursor while content is added, and finish has to come after it: 4 bytes
// of length, 2 of version and 4 of content give 0x0A.
TEST(VersionedSectionTest, LengthCountsHeaderAndContent) {
  u8 buffer[16] = {};
  u8* cursor = buffer;
  VersionedSection section(cursor, buffer + sizeof buffer, 0x0102);
  qo::vok::Serialize(qo::vok::u32(0xA1B2C3D4u), cursor, buffer + sizeof buffer);
  section.finish();
  EXPECT_EQ(cursor, buffer + 10);
  EXPECT_EQ(std::vector<u8>(buffer, buffer + 10),
            (std::vector<u8>{0x0A, 0, 0, 0, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1}));
}

// The sink lives on the stack, so surplus releases and departing smart pointers must not delete
// it.
TEST(StaticStatusWritableTest, CountsNothingAndNeverDies) {
  StaticStatusWritable sink;
  for (int i = 0; i < 3; ++i) sink.addRef();
  for (int i = 0; i < 5; ++i) sink.release();
  {
    SmartPtr<IStatusWritable> a(&sink);
    SmartPtr<IStatusWritable> b(a);
  }
  sink.setStatus(kStatusFinished, 0x80000005u, qo::vok::WString(u"x"));
  sink.setProgress(qo::vok::WString(), 1, 2, qo::vok::WString(), 3, 4);
  EXPECT_FALSE(sink.isRequestDead());
}

// Caught as the base class, the exception shows the general 0xFFFFFFFF and the base text. The code
// given to Throw is reached only through the derived type's getCode.
TEST(ConnectionErrorExceptionTest, CarriesTheCodeButAnswersAsTheBaseClass) {
  try {
    qo::vok::exception::Throw<ConnectionErrorException>("some/file", 356, static_cast<qo::vok::i32>(0x80000005u));
    FAIL() << "no exception";
  } catch (const qo::vok::exception::Exception& e) {
    EXPECT_EQ(e.getErrorCode(), 0xFFFFFFFFu);
    EXPECT_STREQ(e.what(), qo::vok::exception::Exception().what());
    EXPECT_STREQ(e.getFile(), "some/file");
    EXPECT_EQ(e.getLine(), 356u);
    const ConnectionErrorException* c = dynamic_cast<const ConnectionErrorException*>(&e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getCode(), static_cast<qo::vok::i32>(0x80000005u));
  }
}

TEST(RequestFactoriesTest, TheTableIsEmpty) { EXPECT_EQ(RequestFactoryCount(), 0u); }

}  // namespace
