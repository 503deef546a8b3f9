/*
 * Keeps values of many kinds behind one type word and an 8-byte payload, and rebuilds them from a
 * byte stream. When the type word has the object bit and the pointer is not null, the value owns
 * one reference: copying adds one, clearing or destruction gives it back. Copies therefore share
 * their object, and setAt and setItem call makeUnique before they write to a shared vector or
 * dictionary. The reader recurses through body for nested values, working on a local cursor and a
 * temporary value that are handed over only once the value is complete.
 */
#include "orvel/qmstatic/vardata.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/vardata/VarDataGuts.h"
#include "qo/vok/Exception.h"
#include "qo/vok/Serialize.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/OutputReleaseAssertion.h"

using qo::vok::NString;
using qo::vok::WChar;
using qo::vok::WString;

static_assert(sizeof(VarData) == 16, "a variant value is a type word and an 8-byte payload");

namespace {

const char kFile[] = "orvel/qmstatic/vardata";
const int kLineUXVariant = 2712;

// Relies on Release returning the count that remains, so the pair leaves the count as it was. The
// caller must hold a reference, or the Release would destroy the object.
uint32_t ReferenceCount(IVarDataGuts* guts) {
  guts->AddRef();
  return guts->Release();
}

// Exact below 2^52; above, the low bits beyond 53 significant ones are
// dropped (not rounded) before scaling back.
double NanosecsToDays(uint64_t count) {
  double value;
  if (count < (uint64_t(1) << 52)) {
    value = static_cast<double>(count);
  } else {
    int shift = 0;
    // Halves the count until it fits 53 bits. For 2^54 + 3 two shifts leave 2^52, and scaling back
    // gives 2^54.
    while ((count >> 53) != 0) {
      count >>= 1;
      ++shift;
    }
    value = std::ldexp(static_cast<double>(count), shift);
  }
  // A day has 86400 * 10^9 nanoseconds, so a count of 43200000000000 gives 0.5.
  return value / 8.64e13;
}

// Casting NaN or an out-of-range double to an integer is undefined, so those cases are settled
// first. The lower bound is one below INT32_MIN because the cast truncates: -2147483648.5 still
// becomes -2147483648.
int32_t SaturateToI32(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483648.0) return INT32_MAX;
  if (d <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Uses only the less-than operator, so a NaN double counts as equal to whatever it is compared
// with.
template <class T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

const char* TypeErrorException::what() const noexcept { return "VarData type error"; }
const char* KeyErrorException::what() const noexcept { return "VarData key error"; }
const char* DeserializationErrorException::what() const noexcept {
  return "VarData deserialization error";
}

VarData::VarData() : type_(VAR_EMPTY) { payload_.bits = 0; }

VarData::VarData(const char* text) : type_(VAR_ANSI) {
  payload_.bits = 0;
  if (text != nullptr && *text != 0) payload_.guts = NewAnsiGuts(text);
}

VarData::VarData(const WChar* text) : type_(VAR_UNICODE) {
  payload_.bits = 0;
  if (text != nullptr && *text != 0) payload_.guts = NewUnicodeGuts(text);
}

VarData::VarData(const NString& text) : type_(VAR_ANSI) {
  payload_.bits = 0;
  if (!text.empty()) payload_.guts = NewAnsiGutsLen(text.c_str(), text.length());
}

VarData::VarData(const WString& text) : type_(VAR_UNICODE) {
  payload_.bits = 0;
  if (!text.empty()) payload_.guts = NewUnicodeGutsLen(text.c_str(), text.length());
}

VarData::VarData(const char* text, uint32_t count) : type_(VAR_ANSI) {
  payload_.bits = 0;
  if (text != nullptr && count != 0) payload_.guts = NewAnsiGutsLen(text, count);
}

VarData::VarData(const WChar* text, uint32_t count) : type_(VAR_UNICODE) {
  payload_.bits = 0;
  if (text != nullptr && count != 0) payload_.guts = NewUnicodeGutsLen(text, count);
}

VarData::VarData(const uint8_t* data, uint32_t size) : type_(VAR_RAW) {
  payload_.bits = 0;
  if (data != nullptr && size != 0) payload_.guts = NewRawGuts(data, size);
}

VarData::VarData(uint16_t a, uint16_t b, const VarData& nested) : type_(VAR_CELL) {
  payload_.bits = 0;
  if (a != 0 || b != 0 || nested.getTypeCode() != VAR_EMPTY) payload_.guts = NewCellGuts(a, b, &nested);
}

// typeCode must carry VAR_OBJECT: holdsObject tests that bit, and without it the new object would
// never be released.
VarData::VarData(uint32_t typeCode, const Fixed& seconds) : type_(typeCode & 0xFFFFu) {
  payload_.bits = 0;
  payload_.guts = NewVarDataZKTimeValue(&seconds, type_);
}

VarData::VarData(const qo::vok::AbsTime& time) : VarData(VAR_ABSTIME, time) {}

VarData::VarData(const qo::vok::RelTime& seconds) : VarData(VAR_SECONDS, seconds) {}

// Shares the object instead of cloning it; the two values part only when makeUnique runs on one of
// them.
VarData::VarData(const VarData& other) : type_(other.type_), payload_(other.payload_) {
  if (holdsObject()) payload_.guts->AddRef();
}

VarData::~VarData() {
  if (holdsObject()) payload_.guts->Release();
  payload_.guts = nullptr;
}

VarData& VarData::operator=(const VarData& other) {
  if (this == &other) return *this;
  // The copy takes its reference before ours goes, so a value that holds
  // (directly or not) the object being assigned stays safe.
  VarData copy(other);
  swap(copy);
  return *this;
}

VarData& VarData::operator=(const WChar* text) {
  VarData made(text);
  swap(made);
  return *this;
}

VarData& VarData::operator=(const char* text) {
  VarData made(text);
  swap(made);
  return *this;
}

// The old block goes when made is destroyed, after the swap, so data stays readable while the new
// block is built even if it points into the old one.
void VarData::setRawBytes(const uint8_t* data, uint32_t size) {
  VarData made(data, size);
  swap(made);
}

void VarData::setBool(bool value) {
  clear();
  type_ = VAR_BOOL;
  payload_.bits = 0;
  payload_.byte = value ? 1 : 0;
}

// The plain code overwrites the whole type word, display format included, so a format has to be
// set after the number.
void VarData::setDouble(double value) {
  clear();
  type_ = VAR_DOUBLE;
  payload_.number = value;
}

void VarData::setU32(uint32_t value) {
  clear();
  type_ = VAR_U32;
  payload_.words[0] = value;
  payload_.words[1] = 0;
}

void VarData::setU64(uint64_t value) { setPayload64(VAR_U64, value); }

void VarData::setNanoseconds(uint64_t count) { setPayload64(VAR_NANOSECONDS, count); }

void VarData::setPayload64(uint32_t typeCode, uint64_t bits) {
  clear();
  type_ = typeCode;
  payload_.bits = bits;
}

void VarData::makeDictionary() {
  // Created before the old value is cleared, so an exception here leaves the value as it was.
  IVarDataGuts* guts = NewVarDataDictionary();
  clear();
  adopt(VAR_DICTIONARY, guts);
}

// Takes over the caller's reference without adding one, and releases nothing. The value must hold
// no object at this point, or that object's reference is lost.
void VarData::adopt(uint32_t typeCode, IVarDataGuts* guts) {
  type_ = typeCode;
  payload_.bits = 0;
  payload_.guts = guts;
}

void VarData::clear() {
  if (holdsObject()) payload_.guts->Release();
  type_ = VAR_EMPTY;
  payload_.bits = 0;
}

// With an object code this gives a value whose pointer is null, which the readers treat as empty:
// size 0, false, 0.0 or an empty text.
void VarData::resetToType(uint32_t typeCode) {
  clear();
  type_ = typeCode & 0xFFFFu;
}

void VarData::swap(VarData& other) noexcept {
  std::swap(type_, other.type_);
  std::swap(payload_, other.payload_);
}

void VarData::setDisplayFormat(uint32_t format) {
  // Only four bits of the format fit; 24 (0x18) would be stored as 8. The type code and the bits
  // above the format stay untouched.
  type_ = (type_ & ~kVarDisplayFormatMask) | ((format << kVarDisplayFormatShift) & kVarDisplayFormatMask);
}

// The pointer is borrowed: no reference is added, and it may be null for an object kind too.
IVarDataGuts* VarData::getGuts() const { return (type_ & VAR_OBJECT) != 0 ? payload_.guts : nullptr; }

bool VarData::getDouble(double& value) const {
  if (getTypeCode() != VAR_DOUBLE) return false;
  value = payload_.number;
  return true;
}

bool VarData::getU32(uint32_t& value) const {
  if (getTypeCode() != VAR_U32) return false;
  value = payload_.words[0];
  return true;
}

bool VarData::getU64(uint64_t& value) const {
  const uint32_t code = getTypeCode();
  if (code != VAR_U64 && code != VAR_NANOSECONDS) return false;
  value = payload_.bits;
  return true;
}

// The characters belong to the held object, so a caller must finish with them before it clears,
// reassigns or swaps away the value.
bool VarData::getAnsiPointer(const char*& text) const {
  if (getTypeCode() != VAR_ANSI) return false;
  if (!holdsObject()) {
    text = "";
    return true;
  }
  void* found = nullptr;
  if (payload_.guts->QueryInterface(IID_IVarDataAnsi, &found) < 0 || found == nullptr) return false;
  IVarDataAnsi* ansi = static_cast<IVarDataAnsi*>(found);
  // The value keeps its own reference, so the characters stay valid.
  text = ansi->GetAnsiCharacters();
  ansi->Release();
  return true;
}

uint32_t VarData::getRawBytes(const uint8_t*& data, uint32_t& size) const {
  if (getTypeCode() != VAR_RAW) return 0;
  if (!holdsObject()) {
    data = nullptr;
    size = 0;
    return 1;
  }
  void* found = nullptr;
  if (payload_.guts->QueryInterface(IID_IVarDataRaw, &found) < 0 || found == nullptr) return 0;
  IVarDataRaw* raw = static_cast<IVarDataRaw*>(found);
  const int32_t status = raw->GetRawData(&data, &size);
  raw->Release();
  return static_cast<uint32_t>(status);
}

NString VarData::toAStr() const {
  checkType(VAR_ANSI);
  if (!holdsObject()) return NString();
  IVarDataText* text = static_cast<IVarDataText*>(payload_.guts);
  // The length is passed along, so the copy does not depend on finding a terminator.
  return NString(static_cast<const char*>(text->GetCharacters()), text->GetLength());
}

WString VarData::toWStr() const {
  checkType(VAR_UNICODE);
  if (!holdsObject()) return WString();
  IVarDataText* text = static_cast<IVarDataText*>(payload_.guts);
  return WString(static_cast<const WChar*>(text->GetCharacters()), text->GetLength());
}

void VarData::checkType(uint32_t typeCode) const {
  if (getTypeCode() != typeCode)
    qo::vok::exception::Throw<TypeErrorException>(qo::vok::exception::kNoSite);
}

bool VarData::toBool(uint32_t arg) const {
  switch (getTypeCode()) {
    case VAR_NONE:
    case VAR_EMPTY:
    case VAR_NULL8:
    case VAR_NULL11:
      return false;
    case VAR_BOOL:
      return payload_.byte != 0;
    case VAR_DOUBLE:
      return payload_.number != 0.0;
    case VAR_NANOSECONDS:
    case VAR_U64:
      return payload_.bits != 0;
    case VAR_U32:
      return (payload_.words[0] | payload_.words[1]) != 0;
    default:
      // Object kinds decide for themselves, and arg matters only to them. Without an object the
      // answer is false, as for an empty text.
      return holdsObject() ? payload_.guts->IsTrue(arg) : false;
  }
}

double VarData::toDouble(uint32_t arg) const {
  switch (getTypeCode()) {
    case VAR_NONE:
    case VAR_EMPTY:
    case VAR_NULL8:
    case VAR_NULL11:
    case VAR_U32:
      return 0.0;
    case VAR_BOOL:
      return payload_.byte != 0 ? 1.0 : 0.0;
    case VAR_DOUBLE:
      return payload_.number;
    case VAR_NANOSECONDS:
      return NanosecsToDays(payload_.bits);
    case VAR_U64:
      return static_cast<double>(payload_.bits);
    default:
      return holdsObject() ? payload_.guts->GetNumber(arg) : 0.0;
  }
}

uint32_t VarData::toU32(uint32_t arg) const {
  const double d = toDouble(arg);
  // The upper half of the unsigned range is moved down by 2^31, converted, and given its top bit
  // back: 3000000000 becomes 852516352, then 3000000000 again. From 2^32 on the conversion
  // saturates and the result is 0xFFFFFFFF. Negative numbers take the line below and keep their
  // two's complement bits, so -1 also gives 0xFFFFFFFF.
  if (d >= 2147483648.0) return static_cast<uint32_t>(SaturateToI32(d - 2147483648.0)) | 0x80000000u;
  return static_cast<uint32_t>(SaturateToI32(d));
}

int32_t VarData::toI32(uint32_t arg) const { return SaturateToI32(toDouble(arg)); }

// The unit depends on the kind: bytes for raw blocks, characters for texts, entries for
// dictionaries and vectors. Payload kinds give 0.
uint32_t VarData::size() const {
  if (!holdsObject()) return 0;
  switch (getTypeCode()) {
    case VAR_RAW: {
      const uint8_t* data = nullptr;
      uint32_t n = 0;
      return getRawBytes(data, n) != 0 ? n : 0;
    }
    case VAR_ANSI:
    case VAR_UNICODE:
      return static_cast<IVarDataText*>(payload_.guts)->GetLength();
    case VAR_DICTIONARY:
      return static_cast<IVarDataDictionary*>(payload_.guts)->GetCount();
    case VAR_VECTOR:
      return static_cast<IVarDataVector*>(payload_.guts)->GetCount();
    default:
      return 0;
  }
}

int32_t VarData::compare(const VarData& other, uint32_t a, uint32_t b, uint32_t c) const {
  const uint32_t code = getTypeCode();
  const uint32_t otherCode = other.getTypeCode();
  // Values of different kinds are ordered by type code alone, so a boolean sorts before a double
  // whatever the two hold. Codes have 16 bits, so the difference cannot overflow.
  if (code != otherCode) return static_cast<int32_t>(code) - static_cast<int32_t>(otherCode);
  switch (code) {
    case VAR_NONE:
    case VAR_EMPTY:
    case VAR_NULL8:
    case VAR_NULL11:
      return 0;
    case VAR_BOOL:
      return static_cast<int32_t>(payload_.byte) - static_cast<int32_t>(other.payload_.byte);
    case VAR_DOUBLE:
      return Order(payload_.number, other.payload_.number);
    case VAR_NANOSECONDS:
    case VAR_U64:
      return Order(payload_.bits, other.payload_.bits);
    case VAR_U32:
      return Order(payload_.words[0], other.payload_.words[0]);
    default:
      break;
  }
  if ((code & VAR_OBJECT) == 0) return Order(payload_.words[0], other.payload_.words[0]);
  IVarDataGuts* mine = payload_.guts;
  IVarDataGuts* theirs = other.payload_.guts;
  if (mine == theirs) return 0;
  if (mine != nullptr && theirs != nullptr) return mine->Compare(theirs, a, b, c, type_);
  // Exactly one pointer is null here. Null converts to the lowest address, so a value without
  // object sorts before one with an object.
  return Order(reinterpret_cast<uintptr_t>(mine), reinterpret_cast<uintptr_t>(theirs));
}

void VarData::makeUnique() {
  if (!holdsObject()) return;
  IVarDataGuts* old = payload_.guts;
  // A count of 1 means this value is the sole holder and may write in place.
  if (ReferenceCount(old) <= 1) return;
  IVarDataGuts* own;
  if ((type_ & VAR_ARRAY) != 0) {
    own = static_cast<IVarDataVector*>(old)->Clone();
  } else if (getTypeCode() == VAR_DICTIONARY) {
    own = static_cast<IVarDataDictionary*>(old)->Clone();
  } else {
    // Other object kinds stay shared; this class replaces them whole and has no method that edits
    // them in place.
    return;
  }
  // The clone exists before the old reference is given up, so a failing Clone leaves the value
  // still sharing the old object.
  payload_.guts = own;
  old->Release();
}

void VarData::setAt(uint32_t index, const VarData& value) {
  // A copy first: value may be this very value, or live inside it.
  VarData element(value);
  // A vector code without object takes this path too. Calling setAt(2, x) on a double 5.0 gives a
  // vector with 5.0 at index 0 and x at index 2, while setAt(0, x) overwrites the 5.0 at once.
  if ((type_ & VAR_ARRAY) == 0 || !holdsObject()) {
    VarData vector;
    vector.adopt(VAR_VECTOR, NewVectorGuts());
    static_cast<IVarDataVector*>(vector.payload_.guts)->SetAt(0, *this);
    swap(vector);
  }
  makeUnique();
  static_cast<IVarDataVector*>(payload_.guts)->SetAt(index, element);
}

void VarData::setItem(const VarData& key, const VarData& value) {
  checkType(VAR_DICTIONARY);
  // The copies keep key and value alive if they live inside this dictionary. When value is this
  // dictionary itself, the copy's extra reference also makes makeUnique clone it, so the object
  // never ends up containing itself.
  VarData k(key);
  VarData v(value);
  if (!holdsObject()) makeDictionary();
  makeUnique();
  static_cast<IVarDataDictionary*>(payload_.guts)->SetItem(k, v);
}

bool VarData::unwrapFlexData() {
  const uint32_t code = getTypeCode();
  if (code == VAR_UXVARIANT) {
    qo::vok::osdep::OutputReleaseAssertion("false", "VAR_UXVARIANT not supported on RT", kFile,
                                           kLineUXVariant);
    return false;
  }
  if (code != VAR_FLEXDATA || !holdsObject()) return false;
  void* found = nullptr;
  if (payload_.guts->QueryInterface(IID_IVarDataFlexData2, &found) < 0 || found == nullptr) return false;
  IVarDataFlexData2* flex = static_cast<IVarDataFlexData2*>(found);
  // Filled on the side and swapped in only on success, so a failed unwrap leaves the value alone.
  // After the swap, wrapped holds the old flex object and releases it on return.
  VarData wrapped;
  const bool ok = flex->GetWrappedValue(&wrapped, 0);
  flex->Release();
  if (ok) swap(wrapped);
  return ok;
}

// ---------------------------------------------------------------------------
// Deserialisation

namespace {

[[noreturn]] void Fail() {
  qo::vok::exception::Throw<qo::vok::exception::DeserializationError>(nullptr, 0);
}

// The cursor is taken by reference and moves past what was read. v has no initial value, so this
// and the next two readers depend on Deserialize either filling it or throwing.
uint16_t ReadU16(const uint8_t*& c, const uint8_t* end) {
  uint16_t v;
  qo::vok::Deserialize(v, c, end);
  return v;
}
uint32_t ReadU32(const uint8_t*& c, const uint8_t* end) {
  uint32_t v;
  qo::vok::Deserialize(v, c, end);
  return v;
}
uint64_t ReadU64(const uint8_t*& c, const uint8_t* end) {
  uint64_t v;
  qo::vok::Deserialize(v, c, end);
  return v;
}

// The Fits test comes first because a cursor beyond end would make the difference negative, and
// the cast would turn that into a huge count. n has 64 bits so that callers can pass scaled counts
// without wrapping.
bool Remains(const uint8_t* c, const uint8_t* end, uint64_t n) {
  if (!qo::vok::detail::Fits(c, end, 0)) return false;
  return static_cast<uint64_t>(end - c) >= n;
}

// Nested values re-enter through the variant library's readers too (flex
// data), so the depth is counted per task rather than passed along.
thread_local uint32_t t_depth = 0;

class NestingGuard {
 public:
  NestingGuard() {
    // Tested before counting: a throwing constructor gets no destructor call, so the depth stays
    // balanced. The 32nd nested value is accepted and the 33rd fails.
    if (t_depth >= kVarDataMaxNesting) Fail();
    ++t_depth;
  }
  ~NestingGuard() { --t_depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

class VarDataReader {
 public:
  static void body(VarData& out, const uint8_t*& cursor, const uint8_t* end, uint32_t compact);

 private:
  static void payloadBody(VarData& temp, uint32_t word, const uint8_t*& c, const uint8_t* end,
                          uint32_t compact);
  static void objectBody(VarData& temp, uint32_t code, const uint8_t*& c, const uint8_t* end,
                         uint32_t compact);
};

// Stores the whole type word, so the display format bits survive; objectBody is given the code
// alone.
void VarDataReader::payloadBody(VarData& temp, uint32_t word, const uint8_t*& c, const uint8_t* end,
                                uint32_t compact) {
  uint64_t bits = 0;
  switch (word & 0xFFFFu) {
    case VAR_NONE:
    case VAR_EMPTY:
    case VAR_NULL8:
    case VAR_NULL11:
      // The compact form has no payload for these kinds, while the full form carries eight bytes
      // that are kept as read.
      if (compact == 0) bits = ReadU64(c, end);
      temp.type_ = word;
      temp.payload_.bits = bits;
      return;
    case VAR_BOOL:
      if (!Remains(c, end, 1)) Fail();
      temp.type_ = word;
      temp.payload_.bits = 0;
      // Any non-zero byte becomes 1, since compare subtracts the stored bytes and two true values
      // have to come out equal.
      temp.payload_.byte = *c != 0 ? 1 : 0;
      ++c;
      return;
    case VAR_DOUBLE: {
      bits = ReadU64(c, end);
      double d;
      // The double travels as its 64-bit pattern; memcpy reinterprets it without breaking the
      // aliasing rules.
      std::memcpy(&d, &bits, sizeof d);
      temp.type_ = word;
      temp.payload_.number = d;
      return;
    }
    case VAR_NANOSECONDS:
    case VAR_U64:
      bits = ReadU64(c, end);
      temp.type_ = word;
      temp.payload_.bits = bits;
      return;
    case VAR_U32: {
      // The compact form uses four bytes. The full form uses eight, of which the low 32 bits are
      // kept.
      const uint32_t number = compact != 0 ? ReadU32(c, end) : static_cast<uint32_t>(ReadU64(c, end));
      temp.type_ = word;
      temp.payload_.words[0] = number;
      temp.payload_.words[1] = 0;
      return;
    }
    default:
      Fail();
  }
}

void VarDataReader::objectBody(VarData& temp, uint32_t code, const uint8_t*& c, const uint8_t* end,
                               uint32_t compact) {
  switch (code) {
    case VAR_ANSI: {
      const uint32_t n = ReadU32(c, end);
      // The count is checked before anything is allocated for it.
      if (!Remains(c, end, n)) Fail();
      VarData text(reinterpret_cast<const char*>(c), n);
      c += n;
      temp.swap(text);
      return;
    }
    case VAR_UNICODE: {
      const uint32_t n = ReadU32(c, end);
      // Widened before doubling: in 32 bits a count of 0x80000000 would double to 0 and pass the
      // check.
      if (!Remains(c, end, uint64_t(n) * 2)) Fail();
      qo::vok::Vector<WChar> units(n + 1u);
      // Units are read one at a time because c points at bytes and need not be aligned for WChar.
      for (uint32_t i = 0; i < n; ++i) units[i] = static_cast<WChar>(ReadU16(c, end));
      units[n] = 0;
      VarData text(units.begin(), n);
      temp.swap(text);
      return;
    }
    case VAR_RAW: {
      const uint32_t n = ReadU32(c, end);
      if (!Remains(c, end, n)) Fail();
      VarData raw(c, n);
      c += n;
      temp.swap(raw);
      return;
    }
    case VAR_CELL: {
      const uint16_t a = ReadU16(c, end);
      const uint16_t b = ReadU16(c, end);
      VarData nested;
      body(nested, c, end, compact);
      VarData cell(a, b, nested);
      temp.swap(cell);
      return;
    }
    case VAR_DICTIONARY: {
      temp.makeDictionary();
      const uint32_t count = ReadU32(c, end);
      // Nothing is allocated from count. Each key and value takes at least a four-byte type word,
      // so an excessive count fails as soon as the input runs out.
      for (uint32_t i = 0; i < count; ++i) {
        VarData key;
        VarData value;
        body(key, c, end, compact);
        body(value, c, end, compact);
        temp.setItem(key, value);
      }
      return;
    }
    case VAR_MULTIDIM: {
      const uint64_t d1 = ReadU32(c, end);
      const uint64_t d2 = ReadU32(c, end);
      const uint64_t d3 = ReadU32(c, end);
      // The full product: a block that cannot be there is refused rather
      // than skipped by a wrapped count.
      if (!Remains(c, end, 0)) Fail();
      const uint64_t left = static_cast<uint64_t>(end - c);
      const uint64_t plane = d1 * d2;
      // Two 32-bit factors cannot overflow plane, and dividing avoids the third multiplication.
      // With sizes 2, 3 and 4, plane is 6: 24 bytes left give 24 / 6 = 4 and pass, 23 give 3 and
      // fail. A zero plane skips the division and moves the cursor by nothing.
      if (plane > left || (plane != 0 && d3 > left / plane)) Fail();
      c += plane * d3;
      return;  // the value stays empty
    }
    case VAR_ABSTIME:
    case VAR_SECONDS: {
      const uint32_t fractionLow = ReadU32(c, end);
      const uint32_t fractionHigh = ReadU32(c, end);
      const uint32_t integerLow = ReadU32(c, end);
      const uint32_t integerHigh = ReadU32(c, end);
      // The stream has the low words first and the fraction before the integer part; the
      // constructor takes them in the reverse order.
      VarData time(code, VarData::Fixed(integerHigh, integerLow, fractionHigh, fractionLow));
      temp.swap(time);
      return;
    }
    case VAR_UXVARIANT: {
      IVarDataGuts* guts = DeserializeVarDataUXVariant(&c, end);
      temp.adopt(code, guts);
      return;
    }
    case VAR_FLEXDATA: {
      IVarDataGuts* guts = DeserializeVarDataFlexData(&c, end);
      // temp is still fresh and holds no object, as adopt requires.
      temp.adopt(code, guts);
      return;
    }
    case VAR_VECTOR: {
      // A count of 0 leaves the vector code without object. Otherwise the first setAt creates the
      // vector with this bare value at index 0 and overwrites it with the first element straight
      // away.
      temp.resetToType(VAR_VECTOR);
      const uint32_t count = ReadU32(c, end);
      for (uint32_t i = 0; i < count; ++i) {
        VarData element;
        body(element, c, end, compact);
        temp.setAt(i, element);
      }
      return;
    }
    default:
      Fail();
  }
}

void VarDataReader::body(VarData& out, const uint8_t*& cursor, const uint8_t* end, uint32_t compact) {
  NestingGuard nesting;
  const uint8_t* c = cursor;
  VarData temp;
  const uint32_t word = ReadU32(c, end);
  const uint32_t code = word & 0xFFFFu;
  // The object bit alone picks the branch; a code that neither switch knows ends in Fail.
  if ((code & VAR_OBJECT) == 0) {
    payloadBody(temp, word, c, end, compact);
  } else {
    objectBody(temp, code, c, end, compact);
  }
  // Nothing after this point throws, so cursor and out change together or not at all. The former
  // content of out is released with temp.
  cursor = c;
  out.swap(temp);
}

void DeserializeVarDataBody(VarData& out, const uint8_t*& cursor, const uint8_t* end, uint32_t compact) {
  VarDataReader::body(out, cursor, end, compact);
}

void DeserializeVarData(VarData& out, const uint8_t*& cursor, const uint8_t* end, uint32_t compact) {
  const uint8_t* c = cursor;
  const uint32_t length = ReadU32(c, end);
  if (!Remains(c, end, length)) Fail();
  const uint8_t* bodyCursor = c;
  VarDataReader::body(out, bodyCursor, end, compact);
  // Moves by the declared length, not by what the body used. With a length of 20 and a double of 4
  // + 8 bytes, the remaining 8 are skipped and the cursor advances 24 in all.
  cursor = c + length;
}
