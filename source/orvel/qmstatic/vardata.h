// The variant value of the request protocol: a 32-bit type word and an
// 8-byte payload. Booleans, doubles and 32/64-bit numbers live in the
// payload; texts, byte blocks, cells, dictionaries, vectors, times and flex
// data live in a counted value object of the controller's variant library
// (type codes with VAR_OBJECT set), of which the value holds one reference.
// No lock: each holder guards its own values.
#pragma once

#include <exception>

#include "qo/vok/AbsTime.h"
#include "qo/vok/FixedPoint128.h"
#include "qo/vok/RelTime.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

class IVarDataGuts;

// Type codes: the low 16 bits of the type word.
enum VarDataType : uint32_t {
  VAR_NONE = 0,
  VAR_EMPTY = 1,  // the empty value: the state of a new or cleared value
  VAR_BOOL = 2,
  VAR_DOUBLE = 3,
  VAR_NANOSECONDS = 4,  // time as an unsigned 64-bit count of nanoseconds
  VAR_NULL8 = 8,
  VAR_NULL11 = 11,
  VAR_U32 = 13,
  VAR_U64 = 17,
  VAR_OBJECT = 0x1000,  // the payload points to a value object (or is null)
  VAR_ARRAY = 0x2000,
  VAR_ANSI = 0x1005,
  VAR_UNICODE = 0x1006,
  VAR_RAW = 0x1009,
  VAR_CELL = 0x100A,
  VAR_DICTIONARY = 0x100C,
  VAR_MULTIDIM = 0x100E,  // read and dropped
  VAR_ABSTIME = 0x100F,
  VAR_SECONDS = 0x1010,
  VAR_UXVARIANT = 0x1012,
  VAR_FLEXDATA = 0x1013,
  VAR_VECTOR = 0x3007,
};

// Bits 16..19 of the type word: how the text forms show a number.
const uint32_t kVarDisplayFormatShift = 16;
const uint32_t kVarDisplayFormatMask = 0xFu << kVarDisplayFormatShift;
const uint32_t kVarDisplayHex = 8;

class TypeErrorException : public std::exception {
 public:
  const char* what() const noexcept override;
};
class KeyErrorException : public std::exception {
 public:
  const char* what() const noexcept override;
};
class DeserializationErrorException : public std::exception {
 public:
  const char* what() const noexcept override;
};

class VarData {
 public:
  typedef nQOZK100::tFixedPoint128<64u, true> Fixed;

  VarData();  // VAR_EMPTY
  // Texts: a null or empty source gives a text value without object.
  VarData(const char* text);             // NOLINT: VAR_ANSI
  VarData(const qo::vok::WChar* text);   // NOLINT: VAR_UNICODE
  VarData(const qo::vok::NString& text);  // NOLINT
  VarData(const qo::vok::WString& text);  // NOLINT
  VarData(const char* text, uint32_t count);
  VarData(const qo::vok::WChar* text, uint32_t count);
  // VAR_RAW; no object unless data and size are both non-zero.
  VarData(const uint8_t* data, uint32_t size);
  // VAR_CELL; no object when a and b are 0 and nested is empty.
  VarData(uint16_t a, uint16_t b, const VarData& nested);
  // A time value of the given type code (VAR_ABSTIME or VAR_SECONDS).
  VarData(uint32_t typeCode, const Fixed& seconds);
  explicit VarData(const qo::vok::AbsTime& time);    // VAR_ABSTIME
  explicit VarData(const qo::vok::RelTime& seconds);  // VAR_SECONDS

  VarData(const VarData& other);
  ~VarData();
  VarData& operator=(const VarData& other);
  // The new object is made before the old value goes.
  VarData& operator=(const qo::vok::WChar* text);
  VarData& operator=(const char* text);
  void setRawBytes(const uint8_t* data, uint32_t size);

  // Payload kinds (the old value is released first).
  void setBool(bool value);
  void setDouble(double value);
  void setU32(uint32_t value);          // VAR_U32
  void setU64(uint64_t value);          // VAR_U64
  void setNanoseconds(uint64_t count);  // VAR_NANOSECONDS
  // An empty dictionary.
  void makeDictionary();

  // Releases a held object; VAR_EMPTY.
  void clear();
  void swap(VarData& other) noexcept;

  uint32_t getType() const { return type_; }
  uint32_t getTypeCode() const { return type_ & 0xFFFFu; }
  uint32_t getDisplayFormat() const { return (type_ & kVarDisplayFormatMask) >> kVarDisplayFormatShift; }
  void setDisplayFormat(uint32_t format);
  // The value object, or null (also for payload kinds).
  IVarDataGuts* getGuts() const;

  // Typed readers that answer false (0) for another code and leave the
  // outputs alone.
  bool getDouble(double& value) const;
  bool getAnsiPointer(const char*& text) const;
  // VAR_RAW: the object's status (1 for a value without object); 0 otherwise.
  uint32_t getRawBytes(const uint8_t*& data, uint32_t& size) const;
  bool getU32(uint32_t& value) const;  // VAR_U32
  bool getU64(uint64_t& value) const;  // VAR_U64 and VAR_NANOSECONDS

  // Texts; TypeErrorException for another code.
  qo::vok::NString toAStr() const;
  qo::vok::WString toWStr() const;
  void checkType(uint32_t typeCode) const;

  bool toBool(uint32_t arg = 0) const;
  double toDouble(uint32_t arg = 0) const;
  // Truncated toward zero; out of range saturates, NaN gives 0.
  uint32_t toU32(uint32_t arg = 0) const;
  int32_t toI32(uint32_t arg = 0) const;
  uint32_t size() const;
  int32_t compare(const VarData& other, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) const;

  // Vectors and dictionaries shared with another holder get their own copy.
  void makeUnique();
  // Turns the value into a vector first (the old value becoming element 0).
  void setAt(uint32_t index, const VarData& value);
  // TypeErrorException unless a dictionary.
  void setItem(const VarData& key, const VarData& value);
  // A flex-data value takes the value it wraps; true when it did.
  bool unwrapFlexData();

  // Clears the value and gives it a type code without object or payload.
  void resetToType(uint32_t typeCode);

 private:
  friend class VarDataReader;
  friend void changeType(VarData& value, uint32_t target);

  bool holdsObject() const { return (type_ & VAR_OBJECT) != 0 && payload_.guts != nullptr; }
  void adopt(uint32_t typeCode, IVarDataGuts* guts);
  void setPayload64(uint32_t typeCode, uint64_t bits);

  uint32_t type_;
  union Payload {
    uint64_t bits;
    double number;
    uint32_t words[2];  // a 32-bit number in words[0], words[1] zero
    uint8_t byte;
    IVarDataGuts* guts;
  };
  alignas(8) Payload payload_;
};

// One length-prefixed value (u32 L, type word, body): the body is read
// against end, and the cursor moves by L + 4. compact: 1 for the status
// blocks' form. DeserializationError (qo::vok::exception) on bad input;
// out and cursor change only on success.
void DeserializeVarData(VarData& out, const uint8_t*& cursor, const uint8_t* end, uint32_t compact);
// One type word and its body.
void DeserializeVarDataBody(VarData& out, const uint8_t*& cursor, const uint8_t* end,
                            uint32_t compact);

// Values nest (cells, dictionaries, vectors, flex data) at most this deep.
const uint32_t kVarDataMaxNesting = 32;
