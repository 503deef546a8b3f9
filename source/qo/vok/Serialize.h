// Bounded little-endian writers and readers over a byte cursor, for the
// request protocol and the variant values. A writer takes a u8*& cursor and
// the end of its buffer, a reader a const u8*& cursor and the end. Running
// short is BufferOverflow (writers) or DeserializationError (readers), both
// without file and line; an operation that throws leaves the cursor where it
// was. Types: 16-, 32- and 64-bit integers, wide strings (a little-endian u32
// byte count and the UTF-8 bytes) and, for writing only, GUIDs (Data1, Data2,
// Data3 little-endian, then Data4).
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>

#include "qo/vok/ByteOrder.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {

// The u32 with its four bytes reversed. Not a wire form: on a little-endian
// host it yields big-endian. Files and wires use StoreLE32 and its kin.
inline u32 SwapByteOrder(const u32& v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// n bytes from src to dest in reverse order; the ranges must not overlap.
void StoreReversed(u32 n, void* dest, const void* src);
void LoadReversed(u32 n, void* dest, const void* src);

namespace detail {

// n bytes between cursor and end, tested without forming cursor + n, which
// could wrap past the end on a 32-bit host.
inline bool Fits(const u8* cursor, const u8* end, u32 n) {
  if (std::greater<const u8*>()(cursor, end)) return false;
  return static_cast<std::size_t>(end - cursor) >= n;
}

[[noreturn]] void ThrowBufferOverflow();
[[noreturn]] void ThrowDeserializationError();

u32 StringSerializationSize(const WString& s);
void SerializeString(const WString& s, u8*& cursor, const u8* end);
void DeserializeString(WString& s, const u8*& cursor, const u8* end);
void SerializeGuid(const _GUID& g, u8*& cursor, const u8* end);

// Fixed-width integers only, so that a wire field has one width on every host.
template <class T>
struct IsWireInteger
    : std::integral_constant<bool, std::is_same<T, u16>::value || std::is_same<T, u32>::value ||
                                       std::is_same<T, u64>::value || std::is_same<T, int16_t>::value ||
                                       std::is_same<T, i32>::value || std::is_same<T, i64>::value> {};

template <class U>
void StoreLE(u8* p, U v) {
  if constexpr (sizeof(U) == 2) StoreLE16(p, static_cast<u16>(v));
  else if constexpr (sizeof(U) == 4) StoreLE32(p, static_cast<u32>(v));
  else StoreLE64(p, static_cast<u64>(v));
}
template <class U>
U LoadLE(const u8* p) {
  if constexpr (sizeof(U) == 2) return static_cast<U>(LoadLE16(p));
  else if constexpr (sizeof(U) == 4) return static_cast<U>(LoadLE32(p));
  else return static_cast<U>(LoadLE64(p));
}

}  // namespace detail

// Bytes of the wire form: the integer's size, 16 for a GUID.
template <class T>
constexpr u32 SerializationSize() {
  static_assert(detail::IsWireInteger<T>::value || std::is_base_of<_GUID, T>::value,
                "a fixed-size wire type");
  return std::is_base_of<_GUID, T>::value ? 16u : static_cast<u32>(sizeof(T));
}

// Of a wide string: 4 plus its UTF-8 length, counted no further than
// 0xFFFFFFFB so that the sum fits.
template <class T>
u32 SerializationSize(const T& v) {
  if constexpr (std::is_same<T, WString>::value) {
    return detail::StringSerializationSize(v);
  } else {
    (void)v;
    return SerializationSize<T>();
  }
}

template <class T>
void Serialize(const T& v, u8*& cursor, const u8* end) {
  if constexpr (std::is_same<T, WString>::value) {
    detail::SerializeString(v, cursor, end);
  } else if constexpr (std::is_base_of<_GUID, T>::value) {
    detail::SerializeGuid(v, cursor, end);
  } else {
    static_assert(detail::IsWireInteger<T>::value, "16-, 32- or 64-bit integers");
    if (!detail::Fits(cursor, end, sizeof(T))) detail::ThrowBufferOverflow();
    detail::StoreLE(cursor, static_cast<typename std::make_unsigned<T>::type>(v));
    cursor += sizeof(T);
  }
}

template <class T>
void Deserialize(T& v, const u8*& cursor, const u8* end) {
  if constexpr (std::is_same<T, WString>::value) {
    detail::DeserializeString(v, cursor, end);
  } else {
    static_assert(detail::IsWireInteger<T>::value, "16-, 32- or 64-bit integers");
    if (!detail::Fits(cursor, end, sizeof(T))) detail::ThrowDeserializationError();
    v = static_cast<T>(detail::LoadLE<typename std::make_unsigned<T>::type>(cursor));
    cursor += sizeof(T);
  }
}

}  // namespace vok
}  // namespace qo
