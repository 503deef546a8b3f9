// The controller's variant library as the module sees it: the value objects
// behind the object kinds of VarData, their COM-style interfaces in slot
// order, the three interfaces reached through QueryInterface, and the
// constructor functions. On the controller the library is imported; on the
// host a stand-in of our own (platform/vardata/) serves the same calls.
//
// Every object is counted: a constructor returns it holding one reference,
// AddRef and Release answer the count after the change, and the last Release
// destroys it. Constructors throw std::bad_alloc when memory runs out; the two
// readers throw qo::vok::exception::DeserializationError on bad input.
#pragma once

#include "qo/vok/FixedPoint128.h"
#include "qo/vok/Types.h"
#include "vexo/vexo_types.h"

class VarData;

// Slots 0 to 5 of every value object.
class IVarDataGuts {
 public:
  // 0 (S_OK) and the interface with a reference added, or E_NOINTERFACE and null.
  virtual HRESULT QueryInterface(const _GUID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual bool IsTrue(uint32_t arg) = 0;
  virtual double GetNumber(uint32_t arg) = 0;
  // Order against another object of the same type code; the type word is
  // this value's.
  virtual int32_t Compare(IVarDataGuts* other, uint32_t a, uint32_t b, uint32_t c,
                          uint32_t typeWord) = 0;

 protected:
  ~IVarDataGuts() = default;
};

// ANSI (0x1005) and Unicode (0x1006) texts.
class IVarDataText : public IVarDataGuts {
 public:
  // char or 16-bit units, terminated; the object keeps them.
  virtual const void* GetCharacters() = 0;  // slot 6
  virtual uint32_t GetLength() = 0;         // slot 7

 protected:
  ~IVarDataText() = default;
};

// Dictionaries (0x100C). Slots 7 and 8 are the stand-in's own readers; 9 to 13
// are unused by the module.
class IVarDataDictionary : public IVarDataGuts {
 public:
  virtual void SetItem(const VarData& key, const VarData& value) = 0;               // 6
  virtual bool GetItem(const VarData& key, VarData* value) = 0;                     // 7
  virtual bool GetItemAt(uint32_t index, VarData* key, VarData* value) = 0;         // 8
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  virtual void Reserved11() = 0;
  virtual void Reserved12() = 0;
  virtual void Reserved13() = 0;
  virtual IVarDataGuts* Clone() = 0;                                                // 14
  // Text from malloc, freed by the caller with free; may be null.
  virtual qo::vok::WChar* GetText() = 0;                                            // 15
  virtual uint32_t GetCount() = 0;                                                  // 16

 protected:
  ~IVarDataDictionary() = default;
};

// Vectors (0x3007). Slot 6 is the stand-in's own reader.
class IVarDataVector : public IVarDataGuts {
 public:
  virtual bool GetAt(uint32_t index, VarData* value) = 0;         // 6
  // Grows the vector with empty values up to index when needed.
  virtual void SetAt(uint32_t index, const VarData& value) = 0;   // 7
  virtual uint32_t GetCount() = 0;                                // 8
  virtual IVarDataGuts* Clone() = 0;                              // 9

 protected:
  ~IVarDataVector() = default;
};

// Absolute times (0x100F) and times as seconds (0x1010).
class IVarDataTime : public IVarDataGuts {
 public:
  virtual void GetTime(nQOZK100::tFixedPoint128<64u, true>* seconds) = 0;  // 6

 protected:
  ~IVarDataTime() = default;
};

// Cells (0x100A); slot 6 is the stand-in's own reader.
class IVarDataCell : public IVarDataGuts {
 public:
  virtual void GetCell(uint16_t* a, uint16_t* b, VarData* nested) = 0;  // 6

 protected:
  ~IVarDataCell() = default;
};

// Reached through QueryInterface.
class IVarDataAnsi : public IVarDataGuts {
 public:
  virtual const char* GetAnsiCharacters() = 0;  // 6

 protected:
  ~IVarDataAnsi() = default;
};

class IVarDataRaw : public IVarDataGuts {
 public:
  // Fills both; 1 when they describe the object's bytes.
  virtual int32_t GetRawData(const uint8_t** data, uint32_t* size) = 0;  // 6

 protected:
  ~IVarDataRaw() = default;
};

class IVarDataFlexData2 : public IVarDataGuts {
 public:
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  // Writes the wrapped value; true when there is one.
  virtual bool GetWrappedValue(VarData* value, uint32_t flags) = 0;  // 11

 protected:
  ~IVarDataFlexData2() = default;
};

// {CC498482-9CDC-11D1-9AA3-0000C0FB83D0}
constexpr _GUID IID_IVarDataAnsi = {0xCC498482u, 0x9CDCu, 0x11D1u,
                                    {0x9A, 0xA3, 0x00, 0x00, 0xC0, 0xFB, 0x83, 0xD0}};
// {DFDA5DA0-D895-11D1-86BF-00A0246DF448}
constexpr _GUID IID_IVarDataRaw = {0xDFDA5DA0u, 0xD895u, 0x11D1u,
                                   {0x86, 0xBF, 0x00, 0xA0, 0x24, 0x6D, 0xF4, 0x48}};
// {C1425DA3-5C33-4968-9AD8-FBE6517CCAE3}
constexpr _GUID IID_IVarDataFlexData2 = {0xC1425DA3u, 0x5C33u, 0x4968u,
                                         {0x9A, 0xD8, 0xFB, 0xE6, 0x51, 0x7C, 0xCA, 0xE3}};

// Constructors: each returns a new object holding one reference.
IVarDataGuts* NewAnsiGuts(const char* text);
IVarDataGuts* NewUnicodeGuts(const qo::vok::WChar* text);
IVarDataGuts* NewAnsiGutsLen(const char* text, uint32_t count);
IVarDataGuts* NewUnicodeGutsLen(const qo::vok::WChar* text, uint32_t count);
IVarDataGuts* NewRawGuts(const void* data, uint32_t size);
IVarDataGuts* NewCellGuts(uint16_t a, uint16_t b, const VarData* nested);
IVarDataGuts* NewVectorGuts();
IVarDataGuts* NewVarDataDictionary();
IVarDataGuts* NewVarDataZKTimeValue(const nQOZK100::tFixedPoint128<64u, true>* seconds,
                                    uint32_t typeCode);
IVarDataGuts* NewVarDataFlexDataFromVarData(const VarData* value);
// Read one value's bytes, move the cursor past them and return the object.
IVarDataGuts* DeserializeVarDataUXVariant(const uint8_t** cursor, const uint8_t* end);
IVarDataGuts* DeserializeVarDataFlexData(const uint8_t** cursor, const uint8_t* end);
