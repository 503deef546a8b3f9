// Type 1: the request ids whose statuses the client no longer wants, in the
// order they were given up.
#pragma once

#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"

namespace qo {
namespace orvel {
namespace requests {
namespace netmessages {

class ReleasedIdsMessage {
 public:
  ReleasedIdsMessage() = default;

  // Callers append the ids here.
  vok::Vector<vok::u64>& ids() { return ids_; }
  const vok::Vector<vok::u64>& ids() const { return ids_; }

  vok::u32 serializationSize() const;  // 12 + 8 per id
  bool isEmpty() const { return ids_.empty(); }
  // No ids, and their storage freed.
  void clear();
  void serialize(vok::u8*& cursor, const vok::u8* end) const;

 private:
  vok::Vector<vok::u64> ids_;
};

}  // namespace netmessages
}  // namespace requests
}  // namespace orvel
}  // namespace qo
