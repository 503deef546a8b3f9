// Host stand-in for the controller's variant library: plain counted objects
// that answer the slots the module calls. Its wire forms are its own: flex
// data wraps one value (type word and body, compact form), a UX variant is a
// u32 byte count and that many opaque bytes.
#include "platform/vardata/VarDataGuts.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvel/qmstatic/vardata.h"
#include "platform/vardata/VarDataControl.h"
#include "qo/vok/Exception.h"
#include "qo/vok/Serialize.h"

using qo::vok::WChar;

namespace {

const HRESULT kOk = 0;
const HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
const HRESULT kPointer = static_cast<HRESULT>(0x80004003u);

// Raised in the constructor and lowered in the destructor of Counted, so it counts whole objects
// and not references. Relaxed order is enough because no other data is published through it.
std::atomic<uint32_t> g_live{0};

// The first three fields are compared as integers and the last as its eight raw bytes.
bool SameGuid(const _GUID& a, const _GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, 8) == 0;
}

// Needs nothing but operator< from T, so it serves integers, byte vectors (compared
// lexicographically) and the fixed-point time alike. Order(3, 7) is -1, Order(7, 3) is 1 and
// Order(7, 7) is 0.
template <class T>
int32_t Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Counting shared by every object; Primary is the interface the
// constructors hand out.
class Counted {
 public:
  Counted() { g_live.fetch_add(1, std::memory_order_relaxed); }
  // Virtual because release() deletes through Counted, and the derived object's members must be
  // destroyed too.
  virtual ~Counted() { g_live.fetch_sub(1, std::memory_order_relaxed); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 protected:
  uint32_t addRef() { return count_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  // The decrement is acquire-release so that whichever thread drops the last reference sees the
  // writes other threads made before dropping theirs. The result is kept in a local because count_
  // is gone once the object has deleted itself.
  uint32_t release() {
    const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  // An object is born with one reference, which belongs to whoever called the constructor
  // function. That caller must Release it and needs no AddRef first.
  std::atomic<uint32_t> count_{1};
};

// Overrides the counting slots of whatever interfaces a class derives from and sends them to the
// single count in Counted, so references taken through different interfaces of one object add up.
#define QO_VARDATA_COUNTING                                        \
  uint32_t AddRef() override { return addRef(); }                  \
  uint32_t Release() override { return release(); }

// The one interface of an object that answers no further IID.
#define QO_VARDATA_NO_QUERY                                        \
  HRESULT QueryInterface(const _GUID&, void** out) override {      \
    if (out == nullptr) return kPointer;                           \
    *out = nullptr;                                                \
    return kNoInterface;                                           \
  }

// Holds the characters with one extra zero at the end, so units_ is never empty and the pointers
// handed out are terminated. Zeros inside the text are kept, because the length comes from the
// vector and not from a scan.
template <class Ch>
class Text : public IVarDataText, public IVarDataAnsi, public Counted {
 public:
  Text(const Ch* text, uint32_t count) : units_(text, text + count) { units_.push_back(0); }

  QO_VARDATA_COUNTING
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    // The size test keeps wide texts from offering the narrow interface, whose characters would
    // otherwise be UTF-16 units read as bytes.
    if (sizeof(Ch) != 1 || !SameGuid(iid, IID_IVarDataAnsi)) return kNoInterface;
    // The pointer handed out carries its own reference, which the receiver must release.
    addRef();
    *out = static_cast<IVarDataAnsi*>(this);
    return kOk;
  }
  // Only the length counts: the text "0" is true, and an empty text is false.
  bool IsTrue(uint32_t) override { return length() != 0; }
  double GetNumber(uint32_t) override {
    // ASCII digits only: the stand-in's number of a text.
    std::vector<char> narrow;
    // Units outside ASCII become '?', which stops strtod. A text of 12 followed by U+00E9 turns
    // into "12?" and yields 12, while a text that begins with no number yields 0.
    for (uint32_t i = 0; i < length(); ++i) {
      const uint32_t u = Unsigned(units_[i]);
      narrow.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    }
    narrow.push_back(0);
    return std::strtod(narrow.data(), nullptr);
  }
  // The other object must be a Text of the same character type, since nothing here checks it. The
  // cast goes through IVarDataText because that is the base the constructor functions convert
  // from. The option arguments are ignored, so case matters.
  int32_t Compare(IVarDataGuts* other, uint32_t, uint32_t, uint32_t, uint32_t) override {
    Text* o = static_cast<Text*>(static_cast<IVarDataText*>(other));
    const uint32_t n = length() < o->length() ? length() : o->length();
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t d = Order(Unsigned(units_[i]), Unsigned(o->units_[i]));
      if (d != 0) return d;
    }
    // With an equal common prefix the shorter text comes first: "ab" against "abc" gives -1.
    return Order(length(), o->length());
  }
  const void* GetCharacters() override { return units_.data(); }
  uint32_t GetLength() override { return length(); }
  // Meant for one-byte characters, the only instantiation whose QueryInterface gives out this
  // interface.
  const char* GetAnsiCharacters() override { return reinterpret_cast<const char*>(units_.data()); }

 private:
  // Goes through the unsigned type of the same width first. A signed char holding 0xE9 thus
  // becomes 0xE9 and not 0xFFFFFFE9, so it sorts after ASCII and fails the u < 0x80 test above.
  static uint32_t Unsigned(Ch ch) { return static_cast<uint32_t>(static_cast<typename std::make_unsigned<Ch>::type>(ch)); }
  uint32_t length() const { return static_cast<uint32_t>(units_.size() - 1); }
  std::vector<Ch> units_;
};

class Raw : public IVarDataRaw, public Counted {
 public:
  // Copies the bytes, so the caller's buffer may go away afterwards. A null pointer is fine with
  // size 0, which is what NewRawGuts passes for it.
  Raw(const void* data, uint32_t size)
      : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

  QO_VARDATA_COUNTING
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (!SameGuid(iid, IID_IVarDataRaw)) return kNoInterface;
    addRef();
    *out = static_cast<IVarDataRaw*>(this);
    return kOk;
  }
  bool IsTrue(uint32_t) override { return !bytes_.empty(); }
  // The number of a raw value is its size in bytes; the content is not parsed.
  double GetNumber(uint32_t) override { return static_cast<double>(bytes_.size()); }
  int32_t Compare(IVarDataGuts* other, uint32_t, uint32_t, uint32_t, uint32_t) override {
    // Byte by byte first, then by length: {1, 255} comes before {2}, and {1} before {1, 0}.
    return Order(bytes_, static_cast<Raw*>(other)->bytes_);
  }
  // Lends out the internal buffer, which stays valid while the object lives. An empty value
  // reports a null pointer with size 0 and still returns 1; 0 is returned when an out pointer is
  // null, and then neither is written.
  int32_t GetRawData(const uint8_t** data, uint32_t* size) override {
    if (data == nullptr || size == nullptr) return 0;
    *data = bytes_.empty() ? nullptr : bytes_.data();
    *size = static_cast<uint32_t>(bytes_.size());
    return 1;
  }

 private:
  std::vector<uint8_t> bytes_;
};

class Cell : public IVarDataCell, public Counted {
 public:
  // Truth and number of a cell are those of the nested value; the two integers take part only in
  // Compare and GetCell.
  Cell(uint16_t a, uint16_t b, const VarData& nested) : a_(a), b_(b), nested_(nested) {}

  QO_VARDATA_COUNTING
  QO_VARDATA_NO_QUERY
  bool IsTrue(uint32_t arg) override { return nested_.toBool(arg); }
  double GetNumber(uint32_t arg) override { return nested_.toDouble(arg); }
  int32_t Compare(IVarDataGuts* other, uint32_t a, uint32_t b, uint32_t c, uint32_t) override {
    Cell* o = static_cast<Cell*>(static_cast<IVarDataCell*>(other));
    // The first integer decides, then the second, then the nested values: (1, 9) comes before (2,
    // 0) whatever is nested.
    if (a_ != o->a_) return Order(a_, o->a_);
    if (b_ != o->b_) return Order(b_, o->b_);
    return nested_.compare(o->nested_, a, b, c);
  }
  // Each out pointer may be null when the caller does not want that part.
  void GetCell(uint16_t* a, uint16_t* b, VarData* nested) override {
    if (a) *a = a_;
    if (b) *b = b_;
    if (nested) *nested = nested_;
  }

 private:
  uint16_t a_;
  uint16_t b_;
  VarData nested_;
};

// Text of a value for the dictionary's text form: texts as they are, other
// values by their number.
void AppendValueText(std::vector<WChar>& out, const VarData& v) {
  if (v.getTypeCode() == VAR_UNICODE) {
    const qo::vok::WString s = v.toWStr();
    out.insert(out.end(), s.begin(), s.end());
    return;
  }
  if (v.getTypeCode() == VAR_ANSI) {
    const qo::vok::NString s = v.toAStr();
    // Each byte is widened as unsigned, so 0xE9 becomes 0x00E9 and not 0xFFE9 where char is
    // signed.
    for (const char* p = s.begin(); p != s.end(); ++p)
      out.push_back(static_cast<WChar>(static_cast<unsigned char>(*p)));
    return;
  }
  char number[40];
  // %G keeps six significant digits: 0.5 gives "0.5" and 1234567 gives "1.23457E+06". The longest
  // results, such as "-1.23457E+308", fit the 40 bytes easily.
  std::snprintf(number, sizeof number, "%G", v.toDouble());
  for (const char* p = number; *p != 0; ++p) out.push_back(static_cast<WChar>(*p));
}

// Pairs stand in order of first insertion and are searched from the front, so a lookup costs time
// in proportion to the count. SetItem keeps the keys distinct.
class Dictionary : public IVarDataDictionary, public Counted {
 public:
  Dictionary() = default;
  explicit Dictionary(const std::vector<std::pair<VarData, VarData>>& items) : items_(items) {}

  QO_VARDATA_COUNTING
  QO_VARDATA_NO_QUERY
  bool IsTrue(uint32_t) override { return !items_.empty(); }
  double GetNumber(uint32_t) override { return static_cast<double>(items_.size()); }
  int32_t Compare(IVarDataGuts* other, uint32_t a, uint32_t b, uint32_t c, uint32_t) override {
    Dictionary* o = static_cast<Dictionary*>(static_cast<IVarDataDictionary*>(other));
    // The smaller dictionary comes first. With equal counts the pairs are compared position by
    // position, key before value, so the same pairs inserted in another order do not compare
    // equal.
    if (items_.size() != o->items_.size()) return Order(items_.size(), o->items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      int32_t d = items_[i].first.compare(o->items_[i].first, a, b, c);
      if (d == 0) d = items_[i].second.compare(o->items_[i].second, a, b, c);
      if (d != 0) return d;
    }
    return 0;
  }
  void SetItem(const VarData& key, const VarData& value) override {
    // A known key gets its new value in place and keeps its position, which GetItemAt and GetText
    // show.
    for (auto& item : items_) {
      if (item.first.compare(key) == 0) {
        item.second = value;
        return;
      }
    }
    items_.emplace_back(key, value);
  }
  // A null value pointer turns the call into a test for the key. When the key is absent, *value is
  // left as it was.
  bool GetItem(const VarData& key, VarData* value) override {
    for (auto& item : items_) {
      if (item.first.compare(key) == 0) {
        if (value) *value = item.second;
        return true;
      }
    }
    return false;
  }
  bool GetItemAt(uint32_t index, VarData* key, VarData* value) override {
    if (index >= items_.size()) return false;
    if (key) *key = items_[index].first;
    if (value) *value = items_[index].second;
    return true;
  }
  void Reserved9() override {}
  void Reserved10() override {}
  void Reserved11() override {}
  void Reserved12() override {}
  void Reserved13() override {}
  // The clone starts with its own single reference, which the caller must release. Later SetItem
  // calls on either dictionary do not change the other's list of pairs.
  IVarDataGuts* Clone() override { return static_cast<IVarDataDictionary*>(new Dictionary(items_)); }
  // The caller owns the result and must release it with free. Keys 1 and 2 with the texts a and b
  // give {1=a, 2=b}, and an empty dictionary gives {}. Separators inside a text are not escaped.
  WChar* GetText() override {
    // {key=value, key=value}
    std::vector<WChar> text;
    text.push_back(u'{');
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (i != 0) {
        text.push_back(u',');
        text.push_back(u' ');
      }
      AppendValueText(text, items_[i].first);
      text.push_back(u'=');
      AppendValueText(text, items_[i].second);
    }
    text.push_back(u'}');
    text.push_back(0);
    // Built in a vector first because the final length is not known in advance, then moved to one
    // malloc block that includes the terminator.
    WChar* out = static_cast<WChar*>(std::malloc(text.size() * sizeof(WChar)));
    if (out == nullptr) qo::vok::exception::Throw<std::bad_alloc>(qo::vok::exception::kNoSite);
    std::memcpy(out, text.data(), text.size() * sizeof(WChar));
    return out;
  }
  uint32_t GetCount() override { return static_cast<uint32_t>(items_.size()); }

 private:
  std::vector<std::pair<VarData, VarData>> items_;
};

class Vector : public IVarDataVector, public Counted {
 public:
  Vector() = default;
  explicit Vector(const std::vector<VarData>& elements) : elements_(elements) {}

  QO_VARDATA_COUNTING
  QO_VARDATA_NO_QUERY
  bool IsTrue(uint32_t) override { return !elements_.empty(); }
  double GetNumber(uint32_t) override { return static_cast<double>(elements_.size()); }
  int32_t Compare(IVarDataGuts* other, uint32_t a, uint32_t b, uint32_t c, uint32_t) override {
    Vector* o = static_cast<Vector*>(static_cast<IVarDataVector*>(other));
    // The count decides before the elements do: {9} comes before {1, 1}.
    if (elements_.size() != o->elements_.size()) return Order(elements_.size(), o->elements_.size());
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      const int32_t d = elements_[i].compare(o->elements_[i], a, b, c);
      if (d != 0) return d;
    }
    return 0;
  }
  // Returns false past the end and leaves *value alone; a null value pointer only tests the index.
  bool GetAt(uint32_t index, VarData* value) override {
    if (index >= elements_.size()) return false;
    if (value) *value = elements_[index];
    return true;
  }
  void SetAt(uint32_t index, const VarData& value) override {
    // Writing past the end grows the vector and fills the gap with default values: SetAt(3, x) on
    // an empty vector leaves four elements. The index is widened before the 1 is added, so the
    // largest index does not wrap to 0 where size_t has 64 bits.
    if (index >= elements_.size()) elements_.resize(static_cast<std::size_t>(index) + 1);
    elements_[index] = value;
  }
  uint32_t GetCount() override { return static_cast<uint32_t>(elements_.size()); }
  // As with the dictionary, the copy carries one reference for the caller and has an element list
  // of its own.
  IVarDataGuts* Clone() override { return static_cast<IVarDataVector*>(new Vector(elements_)); }

 private:
  std::vector<VarData> elements_;
};

class Time : public IVarDataTime, public Counted {
 public:
  Time(const nQOZK100::tFixedPoint128<64u, true>& seconds) : seconds_(seconds) {}

  QO_VARDATA_COUNTING
  QO_VARDATA_NO_QUERY
  bool IsTrue(uint32_t) override { return !seconds_.isZero(); }
  double GetNumber(uint32_t) override { return static_cast<double>(seconds_); }
  int32_t Compare(IVarDataGuts* other, uint32_t, uint32_t, uint32_t, uint32_t) override {
    // Compares the fixed-point values themselves, so times that round to the same double in
    // GetNumber still differ here.
    return Order(seconds_, static_cast<Time*>(static_cast<IVarDataTime*>(other))->seconds_);
  }
  void GetTime(nQOZK100::tFixedPoint128<64u, true>* seconds) override {
    if (seconds) *seconds = seconds_;
  }

 private:
  nQOZK100::tFixedPoint128<64u, true> seconds_;
};

class FlexData : public IVarDataFlexData2, public Counted {
 public:
  // Truth, number and comparison all pass through to the wrapped value. Compare expects another
  // FlexData and compares what the two of them wrap.
  explicit FlexData(const VarData& wrapped) : wrapped_(wrapped) {}

  QO_VARDATA_COUNTING
  HRESULT QueryInterface(const _GUID& iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (!SameGuid(iid, IID_IVarDataFlexData2)) return kNoInterface;
    addRef();
    *out = static_cast<IVarDataFlexData2*>(this);
    return kOk;
  }
  bool IsTrue(uint32_t arg) override { return wrapped_.toBool(arg); }
  double GetNumber(uint32_t arg) override { return wrapped_.toDouble(arg); }
  int32_t Compare(IVarDataGuts* other, uint32_t a, uint32_t b, uint32_t c, uint32_t) override {
    return wrapped_.compare(static_cast<FlexData*>(static_cast<IVarDataFlexData2*>(other))->wrapped_, a, b, c);
  }
  void Reserved6() override {}
  void Reserved7() override {}
  void Reserved8() override {}
  void Reserved9() override {}
  void Reserved10() override {}
  bool GetWrappedValue(VarData* value, uint32_t) override {
    // A null out pointer is the only case that returns false.
    if (value == nullptr) return false;
    *value = wrapped_;
    return true;
  }

 private:
  VarData wrapped_;
};

// Kept as bytes: nothing on this target reads a UX variant.
class UXVariant : public IVarDataGuts, public Counted {
 public:
  UXVariant(const uint8_t* data, uint32_t size) : bytes_(data, data + size) {}

  QO_VARDATA_COUNTING
  QO_VARDATA_NO_QUERY
  bool IsTrue(uint32_t) override { return false; }
  double GetNumber(uint32_t) override { return 0.0; }
  int32_t Compare(IVarDataGuts* other, uint32_t, uint32_t, uint32_t, uint32_t) override {
    // A direct cast is enough because this class derives from IVarDataGuts itself; the factory
    // below hands out that same base.
    return Order(bytes_, static_cast<UXVariant*>(other)->bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Counts units up to the terminator. Null counts as 0, so the unsized constructor functions take
// null for an empty text.
template <class Ch>
uint32_t Length(const Ch* text) {
  uint32_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

}  // namespace

IVarDataGuts* NewAnsiGuts(const char* text) { return NewAnsiGutsLen(text, Length(text)); }

IVarDataGuts* NewUnicodeGuts(const WChar* text) { return NewUnicodeGutsLen(text, Length(text)); }

IVarDataGuts* NewAnsiGutsLen(const char* text, uint32_t count) {
  // A null text is replaced by this buffer and its count by 0, so Text always gets a valid range
  // to copy.
  static const char kEmpty[1] = {0};
  // Converted through IVarDataText on purpose: Compare casts back along the same path, and Text
  // has a second interface base. The other constructor functions also go through the interface
  // that their class's Compare expects.
  return static_cast<IVarDataText*>(new Text<char>(text ? text : kEmpty, text ? count : 0));
}

IVarDataGuts* NewUnicodeGutsLen(const WChar* text, uint32_t count) {
  static const WChar kEmpty[1] = {0};
  return static_cast<IVarDataText*>(new Text<WChar>(text ? text : kEmpty, text ? count : 0));
}

// Null data gives an empty value whatever size is passed.
IVarDataGuts* NewRawGuts(const void* data, uint32_t size) {
  return static_cast<IVarDataRaw*>(new Raw(data, data ? size : 0));
}

IVarDataGuts* NewCellGuts(uint16_t a, uint16_t b, const VarData* nested) {
  return static_cast<IVarDataCell*>(new Cell(a, b, nested ? *nested : VarData()));
}

IVarDataGuts* NewVectorGuts() { return static_cast<IVarDataVector*>(new Vector()); }

IVarDataGuts* NewVarDataDictionary() { return static_cast<IVarDataDictionary*>(new Dictionary()); }

// Null stands for time zero; the second argument is not used.
IVarDataGuts* NewVarDataZKTimeValue(const nQOZK100::tFixedPoint128<64u, true>* seconds, uint32_t) {
  return static_cast<IVarDataTime*>(new Time(seconds ? *seconds : nQOZK100::tFixedPoint128<64u, true>(0)));
}

IVarDataGuts* NewVarDataFlexDataFromVarData(const VarData* value) {
  return static_cast<IVarDataFlexData2*>(new FlexData(value ? *value : VarData()));
}

IVarDataGuts* DeserializeVarDataUXVariant(const uint8_t** cursor, const uint8_t* end) {
  // Works on a local copy of the cursor. If the count cannot be read or the bytes do not fit, the
  // exception leaves *cursor where it was.
  const uint8_t* c = *cursor;
  uint32_t n;
  qo::vok::Deserialize(n, c, end);
  // Must come before the object is made, because its constructor copies n bytes from c unchecked.
  // A count of 3 with two bytes left throws; with three or more left, the cursor ends right after
  // the third.
  if (!qo::vok::detail::Fits(c, end, n))
    qo::vok::exception::Throw<qo::vok::exception::DeserializationError>(nullptr, 0);
  IVarDataGuts* made = static_cast<IVarDataGuts*>(new UXVariant(c, n));
  *cursor = c + n;
  return made;
}

IVarDataGuts* DeserializeVarDataFlexData(const uint8_t** cursor, const uint8_t* end) {
  const uint8_t* c = *cursor;
  VarData wrapped;
  // Advances the local cursor past the wrapped value. The caller's cursor is set only after the
  // object exists, so a throw here or in the allocation does not move it.
  DeserializeVarDataBody(wrapped, c, end, 1);
  IVarDataGuts* made = static_cast<IVarDataFlexData2*>(new FlexData(wrapped));
  *cursor = c;
  return made;
}

namespace platform {

// A snapshot: objects being made or released on other threads may or may not be counted, so a leak
// test should read it once those threads are done.
uint32_t liveVarDataObjects() { return g_live.load(std::memory_order_relaxed); }

}  // namespace platform
