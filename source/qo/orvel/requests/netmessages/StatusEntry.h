// One entry of a type-2 message: a preamble of its own, the u64 request id
// and a status block, read into places the caller owns.
#pragma once

#include "qo/orvel/requests/StatusBlock.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

class StatusEntry {
 public:
  StatusEntry(vok::u64& id, StatusBlock& block) : id_(id), block_(block), idRead_(false) {}

  // The entry's length must lie within end; its type is not examined, and
  // the cursor ends after the status block whatever the length says. False
  // when a field of the block could not be read although the block could be
  // passed (StatusBlock::deserialize).
  bool deserialize(const vok::u8*& cursor, const vok::u8* end);
  // Whether the last deserialize got the id, also when it threw after that.
  bool idRead() const { return idRead_; }

 private:
  vok::u64& id_;
  StatusBlock& block_;
  bool idRead_;
};

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo
