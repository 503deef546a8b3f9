// One run of the 6-bit decoder over arbitrary text, shared by the libFuzzer
// target and the corpus replay test. Returns false when a property that must
// hold for any input is broken; memory faults are left to the sanitizers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "qo/vok/AutoBuffer.h"
#include "qo/vok/SixBitEncoding.h"

namespace sixbitfuzz {

// The text the encoder gives for what text decodes to: each character
// reduced to the low six bits of its distance from '!', the bits a final
// partial group cannot hold cleared, a lone last character dropped.
inline std::string CanonicalText(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    uint32_t bits = (static_cast<uint32_t>(data[i]) - 33u) & 0x3F;
    const size_t rest = size % 4;
    const bool inLastGroup = i >= size - rest;
    if (inLastGroup) {
      if (rest == 1) break;
      if (i == size - 1) bits &= rest == 2 ? 0x30 : 0x3C;
    }
    text.push_back(static_cast<char>(bits + 33));
  }
  return text;
}

inline bool DecoderAgrees(const uint8_t* data, size_t size) {
  using namespace qo::vok;
  const NString text(reinterpret_cast<const char*>(data), static_cast<u32>(size));
  AutoBuffer bytes;
  DecodeBinaryText(bytes, text);
  if (bytes.size() != BinaryTextDecodedLength(static_cast<u32>(size))) return false;
  NString again;
  EncodeBinaryText(again, bytes.data(), static_cast<i32>(bytes.size()));
  const std::string canonical = CanonicalText(data, size);
  return again.length() == canonical.size() &&
         memcmp(again.c_str(), canonical.data(), canonical.size()) == 0;
}

// The same bytes taken as binary data: the text stays in the alphabet and
// decodes back to them.
inline bool EncoderRoundTrips(const uint8_t* data, size_t size) {
  using namespace qo::vok;
  NString text;
  EncodeBinaryText(text, data, static_cast<i32>(size));
  if (text.length() != BinaryTextLength(static_cast<i32>(size))) return false;
  for (u32 i = 0; i < text.length(); ++i) {
    if (text[i] < '!' || text[i] > '`') return false;
  }
  AutoBuffer bytes;
  DecodeBinaryText(bytes, text);
  return bytes.size() == size && (size == 0 || memcmp(bytes.data(), data, size) == 0);
}

inline bool SixBitFuzzOne(const uint8_t* data, size_t size) {
  if (size > 0x100000) return true;
  return DecoderAgrees(data, size) && EncoderRoundTrips(data, size);
}

}  // namespace sixbitfuzz
