#include "qo/orvel/requests/StatusBlock.h"

#include <utility>

#include "qo/vok/Exception.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace orvel {
namespace requests {

namespace {

// Text from the peer that is not UTF-8 is malformed received data like any
// other, so that the reader's caller drops it the same way.
void ReadText(vok::WString& text, const vok::u8*& cursor, const vok::u8* end) {
  try {
    vok::Deserialize(text, cursor, end);
  } catch (const vok::exception::InvalidSequence&) {
    vok::exception::Throw<vok::exception::DeserializationError>(nullptr, 0);
  }
}

void ReadNumber(vok::u32& number, const vok::u8*& cursor, const vok::u8* end) {
  vok::Deserialize(number, cursor, end);
}

}  // namespace

StatusBlock::StatusBlock() { reset(); }

void StatusBlock::reset() {
  fieldMask = 0;
  status = static_cast<ConnectionStatus>(0);
  code = 0;
  message.erase();
  progressText1.erase();
  progressNumber1 = 1;
  progressNumber2 = 0;
  progressText2.erase();
  progressNumber3 = 1;
  progressNumber4 = 0;
}

void StatusBlock::deserialize(const vok::u8*& cursor, const vok::u8* end) {
  const vok::u8* start = cursor;
  const vok::u8* c = cursor;
  vok::u32 length = 0;
  vok::Deserialize(length, c, end);
  if (!vok::detail::Fits(start, end, length))
    vok::exception::Throw<vok::exception::DeserializationError>(kFile, kLineTooLong);
  vok::Deserialize(fieldMask, c, end);
  if (fieldMask & kStatus) {
    vok::u32 value = 0;
    ReadNumber(value, c, end);
    status = static_cast<ConnectionStatus>(value);
  }
  if (fieldMask & kCode) ReadNumber(code, c, end);
  if (fieldMask & kMessage) ReadText(message, c, end);
  if (fieldMask & kProgressText1) ReadText(progressText1, c, end);
  if (fieldMask & kProgressNumber1) ReadNumber(progressNumber1, c, end);
  if (fieldMask & kProgressNumber2) ReadNumber(progressNumber2, c, end);
  if (fieldMask & kProgressText2) ReadText(progressText2, c, end);
  if (fieldMask & kProgressNumber3) ReadNumber(progressNumber3, c, end);
  if (fieldMask & kProgressNumber4) ReadNumber(progressNumber4, c, end);
  if (fieldMask & kReturnValue) DeserializeVarData(returnValue, c, end, 1);
  cursor = start + length;
}

void StatusBlock::merge(StatusBlock& received) {
  const vok::u16 mask = received.fieldMask;
  fieldMask = static_cast<vok::u16>(fieldMask | mask);
  if (mask & kStatus) std::swap(status, received.status);
  if (mask & kCode) std::swap(code, received.code);
  if (mask & kMessage) message.swap(received.message);
  if (mask & kProgressText1) progressText1.swap(received.progressText1);
  if (mask & kProgressNumber1) std::swap(progressNumber1, received.progressNumber1);
  if (mask & kProgressNumber2) std::swap(progressNumber2, received.progressNumber2);
  if (mask & kProgressText2) progressText2.swap(received.progressText2);
  if (mask & kProgressNumber3) std::swap(progressNumber3, received.progressNumber3);
  if (mask & kProgressNumber4) std::swap(progressNumber4, received.progressNumber4);
  if (mask & kReturnValue) returnValue.swap(received.returnValue);
}

}  // namespace requests
}  // namespace orvel
}  // namespace qo
