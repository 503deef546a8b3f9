// Printable 6-bit text for binary attribute values: every three bytes become
// four characters from '!' (0) to '`' (63), with no padding, so the text can
// sit inside an XML attribute (its quote, apostrophe, ampersand and angle
// brackets are escaped by the writer).
#pragma once

#include "qo/vok/AutoBuffer.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {

// Characters for n bytes: four per whole group of three, n % 3 + 1 for a
// final partial group; 0 for n <= 0.
u32 BinaryTextLength(i32 n);

// Bytes that a text of length characters decodes to. A last group of one
// character carries too few bits for a byte and is ignored.
u32 BinaryTextDecodedLength(u32 length);

// Replaces result with the text of the n bytes at data; n <= 0 gives the
// empty text.
NString& EncodeBinaryText(NString& result, const u8* data, i32 n);

// Replaces result with a new buffer of the bytes that text encodes. No
// character is rejected: each contributes the low six bits of its distance
// from '!'.
AutoBuffer& DecodeBinaryText(AutoBuffer& result, const NString& text);
// The same into out, which has room for BinaryTextDecodedLength(length)
// bytes; returns that count.
u32 DecodeBinaryText(u8* out, const char* text, u32 length);

}  // namespace vok
}  // namespace qo
