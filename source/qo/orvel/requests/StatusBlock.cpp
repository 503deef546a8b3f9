/*
 * Decodes one status block from the wire and folds it into a stored one. deserialize walks the
 * fields in mask order with a cursor of its own, handing them to the local helpers; merge then
 * swaps over just the fields whose bits were set. A bad text or return value spoils the block but
 * not the position after it, while a length that runs past the end throws, since nothing behind it
 * could be found.
 */
#include "qo/orvel/requests/StatusBlock.h"

#include <utility>

#include "qo/vok/Exception.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace orvel {
namespace requests {

namespace {

// Its bytes are there (their count was checked first), so a text that is no
// UTF-8 is passed over; false then.
bool ReadText(vok::WString& text, const vok::u8*& cursor, const vok::u8* end) {
  // The count is read again from here, wherever the failed read left the cursor.
  const vok::u8* start = cursor;
  try {
    vok::Deserialize(text, cursor, end);
    return true;
  } catch (const vok::exception::InvalidSequence&) {
    // A text with count 5 at offset 20: start moves to 24 and the cursor ends at 29.
    vok::u32 count = 0;
    vok::Deserialize(count, start, end);
    cursor = start + count;
    text.erase();
    return false;
  }
}

// The value's length is checked first, so a body that is no value is passed
// over; false then, the value unchanged.
bool ReadValue(VarData& value, const vok::u8*& cursor, const vok::u8* end) {
  // The length is read through a copy, because DeserializeVarData must still find the cursor
  // standing on it.
  const vok::u8* c = cursor;
  vok::u32 length = 0;
  vok::Deserialize(length, c, end);
  // Thrown outside the try below: with no end to skip to, this must reach the caller and not turn
  // into false.
  if (!vok::detail::Fits(c, end, length))
    vok::exception::Throw<vok::exception::DeserializationError>(nullptr, 0);
  try {
    DeserializeVarData(value, cursor, end, 1);
    return true;
  } catch (const vok::exception::DeserializationError&) {
  } catch (const DeserializationErrorException&) {
  } catch (const TypeErrorException&) {
  } catch (const KeyErrorException&) {
  }
  // This length counts the bytes after itself: a value at 40 with length 12 has c at 44 and ends
  // at 56.
  cursor = c + length;
  return false;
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

bool StatusBlock::deserialize(const vok::u8*& cursor, const vok::u8* end) {
  const vok::u8* start = cursor;
  const vok::u8* c = cursor;
  vok::u32 length = 0;
  vok::Deserialize(length, c, end);
  // Measured from start, so the block's length includes its own 4 bytes, unlike the one in
  // ReadValue.
  if (!vok::detail::Fits(start, end, length))
    vok::exception::Throw<vok::exception::DeserializationError>(kFile, kLineTooLong);
  // Fields whose bits are clear keep what the object held before, so only the mask tells which are
  // new.
  vok::Deserialize(fieldMask, c, end);
  if (fieldMask & kStatus) {
    vok::u32 value = 0;
    ReadNumber(value, c, end);
    status = static_cast<ConnectionStatus>(value);
  }
  bool readable = true;
  if (fieldMask & kCode) ReadNumber(code, c, end);
  // A bad text does not stop the reading: ReadText has moved c past it, so the later fields still
  // line up.
  if (fieldMask & kMessage) readable &= ReadText(message, c, end);
  if (fieldMask & kProgressText1) readable &= ReadText(progressText1, c, end);
  if (fieldMask & kProgressNumber1) ReadNumber(progressNumber1, c, end);
  if (fieldMask & kProgressNumber2) ReadNumber(progressNumber2, c, end);
  if (fieldMask & kProgressText2) readable &= ReadText(progressText2, c, end);
  if (fieldMask & kProgressNumber3) ReadNumber(progressNumber3, c, end);
  if (fieldMask & kProgressNumber4) ReadNumber(progressNumber4, c, end);
  if (fieldMask & kReturnValue) readable &= ReadValue(returnValue, c, end);
  // Taken from the length and not from c, which skips bytes after the last known field: start 100
  // and length 30 give 130, even if c stopped at 124.
  cursor = start + length;
  return readable;
}

void StatusBlock::merge(StatusBlock& received) {
  const vok::u16 mask = received.fieldMask;
  // Stored 0x003 merged with 0x006 gives 0x007: code and message are replaced, the status stays.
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
