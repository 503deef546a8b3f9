// The unit of a request body: a u32 length counting the whole section (its
// 6-byte header included), a u16 version, then the content; little-endian.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {

const vok::u32 kSectionHeaderSize = 6;

// Writes one section around the content that its owner writes in between:
// the constructor checks the room for a header (BufferOverflow, no file and
// line, nothing written) and writes a length placeholder and the version;
// finish() puts the length over the placeholder. The cursor is left after
// whatever has been written.
class VersionedSection {
 public:
  VersionedSection(vok::u8*& cursor, const vok::u8* end, vok::u16 version);
  VersionedSection(const VersionedSection&) = delete;
  VersionedSection& operator=(const VersionedSection&) = delete;

  void finish();

 private:
  vok::u8*& cursor_;
  vok::u8* start_;
};

// The room test of a request's serialize: at least one section header.
void CheckSectionRoom(const vok::u8* cursor, const vok::u8* end);

// A section without content.
void WriteEmptySection(vok::u8*& cursor, const vok::u8* end, vok::u16 version);

}  // namespace requests
}  // namespace orvel
}  // namespace qo
