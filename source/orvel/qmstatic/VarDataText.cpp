/*
 * Turns variant values into text and converts them in place from one type code to another.
 * changeType unwraps flex data first, then reads what it needs from the old value before replacing
 * it. Text targets go through UnicodeText or AnsiText, which choose a form by type code and share
 * the helpers for doubles, times and dictionaries. Raw bytes bound for wide text take a detour:
 * UnicodeText calls back into changeType to make them ANSI, which alters the value it was given.
 */
#include "orvel/qmstatic/VarDataText.h"

#include <cmath>
#include <cstdlib>

#include "orvel/qmstatic/DisplayFormat.h"
#include "platform/vardata/VarDataGuts.h"
#include "qo/vok/AbsTime.h"
#include "qo/vok/Exception.h"
#include "qo/vok/osdep/AbsTimeToString.h"
#include "qo/vok/osdep/IntegerToString.h"

using qo::vok::NString;
using qo::vok::WChar;
using qo::vok::WString;

const char kUnableToDisplayTime[] = "Unable to display time value";

namespace {

// ASCII text (digits, signs, letters of numbers) as wide text.
WString Widen(const char* text) {
  WString out;
  for (const char* p = text; *p != 0; ++p) out.append(1, static_cast<WChar>(static_cast<unsigned char>(*p)));
  return out;
}

// Keeps only the low byte of each unit, so it suits ASCII input alone; here that is hexadecimal
// digits.
NString Narrow(const WString& ascii) {
  NString out;
  for (const WChar* p = ascii.begin(); p != ascii.end(); ++p) out.append(1, static_cast<char>(*p));
  return out;
}

// Pads with zeros to a fixed width: 0x1F comes out as 0x0000001F in the 32-bit form, six zeros
// being added to two digits.
WString HexDigits(uint64_t value, bool wide64) {
  WString digits;
  if (wide64) {
    qo::vok::osdep::IntegerToString(digits, value, 16);
  } else {
    qo::vok::osdep::IntegerToString(digits, static_cast<int32_t>(static_cast<uint32_t>(value)), 16);
  }
  const uint32_t width = wide64 ? 16 : 8;
  WString out(u"0x");
  if (digits.length() < width) out.append(width - digits.length(), u'0');
  out.append(digits);
  return out;
}

// A double's text, narrow (ASCII).
NString DoubleText(const VarData& value) {
  double d = value.toDouble();
  if (value.getDisplayFormat() == kVarDisplayHex) {
    // The negated test also catches NaN. With the upper clamp it keeps the cast in range: -5 and
    // NaN give 0x00000000, 3.7 gives 0x00000003.
    if (!(d >= 0.0)) d = 0.0;
    if (d > 4294967295.0) d = 4294967295.0;
    return FormatHex32(static_cast<uint32_t>(std::floor(d)));
  }
  char buffer[32];
  FormatDisplayValue(0, buffer, sizeof buffer, d);
  return NString(buffer);
}

NString SecondsText(const VarData& value) {
  char buffer[32];
  FormatDisplayValue(0, buffer, sizeof buffer, value.toDouble());
  return NString(buffer);
}

// The local time with three fraction digits; "Unable to display time value"
// when the conversion fails.
WString TimeText(const VarData& value) {
  IVarDataGuts* guts = value.getGuts();
  if (guts == nullptr) return WString();
  qo::vok::AbsTime time(0);
  static_cast<IVarDataTime*>(guts)->GetTime(&time);
  try {
    WString text;
    qo::vok::osdep::AbsTimeToString(text, time, nullptr, nullptr, 3, 1, false, nullptr, 0);
    return text;
  } catch (const qo::vok::exception::Exception&) {
    return Widen(kUnableToDisplayTime);
  }
}

// The dictionary's text from its object, freed here.
WString DictionaryText(const VarData& value) {
  IVarDataGuts* guts = value.getGuts();
  if (guts == nullptr) return WString();
  WChar* text = static_cast<IVarDataDictionary*>(guts)->GetText();
  if (text == nullptr) return WString();
  WString out;
  try {
    // Building the string can throw, so the text is freed on that path too before the exception
    // goes on.
    out = WString(static_cast<const WChar*>(text));
  } catch (...) {
    std::free(text);
    throw;
  }
  std::free(text);
  return out;
}

WString UnicodeText(VarData& value) {
  switch (value.getTypeCode()) {
    case VAR_ANSI:
      return WString(value.toAStr());
    case VAR_DOUBLE:
      return Widen(DoubleText(value).c_str());
    case VAR_BOOL:
      return WString(value.toBool() ? u"on" : u"off");
    case VAR_U64: {
      uint64_t n = 0;
      value.getU64(n);
      return FormatHex64W(n);
    }
    case VAR_DICTIONARY:
      return DictionaryText(value);
    case VAR_RAW:
      // value becomes ANSI at this point; the caller then swaps in the wide text made from it.
      changeType(value, VAR_ANSI);
      return WString(value.toAStr());
    case VAR_ABSTIME:
      return TimeText(value);
    case VAR_SECONDS:
      return Widen(SecondsText(value).c_str());
    default:
      return WString();
  }
}

NString AnsiText(VarData& value) {
  switch (value.getTypeCode()) {
    case VAR_UNICODE:
      return NString(value.toWStr());
    case VAR_DOUBLE:
      return DoubleText(value);
    case VAR_BOOL:
      return NString(value.toBool() ? "on" : "off");
    case VAR_U64: {
      uint64_t n = 0;
      value.getU64(n);
      return FormatHex64(n);
    }
    case VAR_ABSTIME:
      return NString(TimeText(value));
    case VAR_SECONDS:
      return SecondsText(value);
    case VAR_DICTIONARY:
      return NString(DictionaryText(value));
    case VAR_RAW: {
      const uint8_t* data = nullptr;
      uint32_t size = 0;
      // A value without a block reports status 1 with null data, so the pointer needs its own
      // test.
      if (value.getRawBytes(data, size) == 0 || data == nullptr) return NString();
      return NString(reinterpret_cast<const char*>(data), size);
    }
    default:
      return NString();
  }
}

}  // namespace

NString FormatHex32(uint32_t value) { return Narrow(HexDigits(value, false)); }
WString FormatHex32W(uint32_t value) { return HexDigits(value, false); }
NString FormatHex64(uint64_t value) { return Narrow(HexDigits(value, true)); }
WString FormatHex64W(uint64_t value) { return HexDigits(value, true); }

void changeType(VarData& value, uint32_t target) {
  target &= 0xFFFFu;
  const uint32_t code = value.getTypeCode();
  // A successful unwrap changes value even when the wrapped kind is not the target; the conversion
  // below then starts from that kind.
  if (code == VAR_UXVARIANT || code == VAR_FLEXDATA) {
    if (value.unwrapFlexData() && value.getTypeCode() == target) return;
  }
  // Converting a value to its own kind would lose it (an ANSI text would
  // become empty, a dictionary a new one).
  if (value.getTypeCode() == target) return;

  switch (target) {
    case VAR_RAW: {
      if (value.getTypeCode() == VAR_UNICODE) changeType(value, VAR_ANSI);
      if (value.getTypeCode() == VAR_ANSI) {
        const char* text = nullptr;
        if (!value.getAnsiPointer(text)) text = nullptr;
        // The pointer is borrowed from value's object, so the block is made before the swap lets
        // that object go.
        VarData raw(reinterpret_cast<const uint8_t*>(text), value.size());
        value.swap(raw);
      } else {
        value.setRawBytes(nullptr, 0);
      }
      return;
    }
    case VAR_ABSTIME:
    case VAR_SECONDS: {
      VarData time(target, VarData::Fixed(value.toDouble()));
      value.swap(time);
      return;
    }
    case VAR_DICTIONARY:
      // No content is carried over: the old value is dropped for an empty dictionary.
      value.makeDictionary();
      return;
    case VAR_FLEXDATA: {
      // The wrapper is made while value still holds its content. adopt releases nothing, so clear
      // must come before it.
      IVarDataGuts* guts = NewVarDataFlexDataFromVarData(&value);
      value.clear();
      value.adopt(VAR_FLEXDATA, guts);
      return;
    }
    case VAR_DOUBLE:
      // The argument is worked out before setDouble clears the value.
      value.setDouble(value.toDouble());
      return;
    case VAR_BOOL:
      value.setBool(value.toBool());
      return;
    case VAR_UNICODE: {
      VarData text(UnicodeText(value));
      value.swap(text);
      return;
    }
    case VAR_ANSI: {
      VarData text(AnsiText(value));
      value.swap(text);
      return;
    }
    default:
      value.resetToType(target);
      return;
  }
}
