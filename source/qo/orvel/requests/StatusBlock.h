// One request's status as the peer sends it: a field mask and the fields
// whose bits are set. A received block is merged into the stored one, so the
// peer sends only what changed.
#pragma once

#include "orvel/qmstatic/vardata.h"
#include "qo/orvel/requests/ConnectionStatus.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {

class StatusBlock {
 public:
  // Mask bits, in wire order.
  static const vok::u16 kStatus = 0x001;
  static const vok::u16 kCode = 0x002;
  static const vok::u16 kMessage = 0x004;
  static const vok::u16 kProgressText1 = 0x008;
  static const vok::u16 kProgressNumber1 = 0x010;
  static const vok::u16 kProgressNumber2 = 0x020;
  static const vok::u16 kProgressText2 = 0x040;
  static const vok::u16 kProgressNumber3 = 0x080;
  static const vok::u16 kProgressNumber4 = 0x100;
  static const vok::u16 kReturnValue = 0x200;

  static constexpr const char* kFile = "qo/orvel/requests/StatusBlock";
  static const vok::u32 kLineTooLong = 141;

  // Every field at its default, the return value empty.
  StatusBlock();

  // Mask 0 and every field but the return value back to its default.
  void reset();

  // One block at cursor, its fields read against end: the mask is replaced
  // and the fields of its bits are read; the cursor moves to the block's
  // start plus its length. DeserializationError when the block claims more
  // than there is (file and line above), or a field runs past end (none).
  // A text that is no UTF-8 or a return value that is no value is passed
  // over by its count and the answer is false: the block is unusable, but
  // what follows it can still be read.
  bool deserialize(const vok::u8*& cursor, const vok::u8* end);

  // Takes the fields of received's mask (received keeps the old values);
  // the mask becomes the union of both.
  void merge(StatusBlock& received);

  vok::u16 fieldMask;
  ConnectionStatus status;
  vok::u32 code;
  vok::WString message;
  vok::WString progressText1;
  vok::u32 progressNumber1;
  vok::u32 progressNumber2;
  vok::WString progressText2;
  vok::u32 progressNumber3;
  vok::u32 progressNumber4;
  VarData returnValue;
};

}  // namespace requests
}  // namespace orvel
}  // namespace qo
