/*
 * Writes sections whose length is known only once their content is out. The constructor keeps the
 * start and writes 0 there; finish measures how far the cursor has moved since.
 */
#include "qo/orvel/requests/VersionedSection.h"

#include "qo/vok/ByteOrder.h"
#include "qo/vok/Exception.h"
#include "qo/vok/NumericCast.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace orvel {
namespace requests {

void CheckSectionRoom(const vok::u8* cursor, const vok::u8* end) {
  if (!vok::detail::Fits(cursor, end, kSectionHeaderSize))
    vok::exception::Throw<vok::exception::BufferOverflow>(nullptr, 0);
}

VersionedSection::VersionedSection(vok::u8*& cursor, const vok::u8* end, vok::u16 version)
    : cursor_(cursor), start_(cursor) {
  // Both fields or neither.
  CheckSectionRoom(cursor, end);
  // cursor_ refers to the caller's own cursor and follows these writes; start_ is a copy and
  // stays.
  vok::Serialize(vok::u32(0), cursor, end);
  vok::Serialize(version, cursor, end);
}

void VersionedSection::finish() {
  // Ten bytes of content give 16, an empty section 6.
  const vok::u32 length = vok::NumericCast<vok::u32>(cursor_ - start_);
  vok::StoreLE32(start_, length);
}

void WriteEmptySection(vok::u8*& cursor, const vok::u8* end, vok::u16 version) {
  VersionedSection section(cursor, end, version);
  section.finish();
}

}  // namespace requests
}  // namespace orvel
}  // namespace qo
