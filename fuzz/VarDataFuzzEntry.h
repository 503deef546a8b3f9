// One run of the variant-value reader over arbitrary bytes, shared by the
// libFuzzer target and the corpus replay test. The bytes are read as a
// length-prefixed value and as a bare body, in both the compact form of the
// status blocks and the full one; whatever is read is then copied, compared,
// measured and turned into text. Returns false when a property that must hold
// for any input is broken; memory faults and leaks are left to the sanitizers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <exception>

#include "orvel/qmstatic/VarDataText.h"
#include "orvel/qmstatic/vardata.h"
#include "platform/vardata/VarDataControl.h"
#include "platform/vardata/VarDataGuts.h"
#include "qo/vok/Exception.h"

namespace vardatafuzz {

const uint32_t kSentinel = 0x5A5AA5A5u;

// What a reader may leave behind: the value it read, or, after refusing the
// bytes with DeserializationError, the untouched target and cursor.
template <class Read>
bool ReadOne(Read read, const uint8_t* data, size_t size, VarData& out, const uint8_t*& cursor,
             bool& ok) {
  out.setU32(kSentinel);
  cursor = data;
  try {
    read(out, cursor, data + size);
  } catch (const qo::vok::exception::DeserializationError&) {
    uint32_t kept = 0;
    ok = cursor == data && out.getU32(kept) && kept == kSentinel;
    return false;
  } catch (...) {
    ok = false;
    return false;
  }
  ok = cursor > data && cursor <= data + size;
  return true;
}

// Every reading operation on a value that was read, on copies of it.
inline bool Exercise(const VarData& value) {
  VarData copy(value);
  if (copy.getType() != value.getType() || copy.getGuts() != value.getGuts()) return false;
  if (value.compare(copy) != 0) return false;
  VarData assigned;
  assigned = value;
  VarData& same = assigned;
  assigned = same;
  if (assigned.getType() != value.getType()) return false;
  (void)value.size();
  (void)value.toBool();
  (void)value.toDouble();
  (void)value.toU32();
  (void)value.toI32();
  double d = 0.0;
  (void)value.getDouble(d);
  const uint8_t* bytes = nullptr;
  uint32_t n = 0;
  if (value.getRawBytes(bytes, n) != 0 && n != 0 && bytes == nullptr) return false;
  const uint32_t targets[] = {VAR_UNICODE, VAR_ANSI, VAR_RAW, VAR_DOUBLE, VAR_VECTOR};
  for (uint32_t target : targets) {
    VarData converted(value);
    try {
      changeType(converted, target);
      if (target == VAR_UNICODE && converted.getTypeCode() == VAR_UNICODE) (void)converted.toWStr();
      if (target == VAR_ANSI && converted.getTypeCode() == VAR_ANSI) (void)converted.toAStr();
    } catch (const TypeErrorException&) {
      // A kind without that conversion.
    } catch (const qo::vok::exception::Exception&) {
      // A value the text forms cannot show (a time out of range, ...).
    }
  }
  VarData unique(value);
  unique.makeUnique();
  return unique.getTypeCode() == value.getTypeCode();
}

inline bool ReadsAndExercises(const uint8_t* data, size_t size) {
  for (uint32_t compact : {1u, 0u}) {
    bool ok = true;
    VarData prefixed;
    const auto whole = [compact](VarData& out, const uint8_t*& c, const uint8_t* end) {
      DeserializeVarData(out, c, end, compact);
    };
    const uint8_t* after = nullptr;
    if (ReadOne(whole, data, size, prefixed, after, ok)) {
      // The cursor moves by the claimed length, whatever the body took.
      const uint32_t claimed = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                               static_cast<uint32_t>(data[2]) << 16 |
                               static_cast<uint32_t>(data[3]) << 24;
      if (static_cast<size_t>(after - data) != size_t(claimed) + 4) return false;
      if (!Exercise(prefixed)) return false;
    }
    if (!ok) return false;

    VarData bare;
    const auto body = [compact](VarData& out, const uint8_t*& c, const uint8_t* end) {
      DeserializeVarDataBody(out, c, end, compact);
    };
    if (ReadOne(body, data, size, bare, after, ok) && !Exercise(bare)) return false;
    if (!ok) return false;
  }
  return true;
}

inline bool VarDataFuzzOne(const uint8_t* data, size_t size) {
  if (size > 0x10000) return true;
  // Every value object made on the way is gone again afterwards.
  const uint32_t live = platform::liveVarDataObjects();
  return ReadsAndExercises(data, size) && platform::liveVarDataObjects() == live;
}

}  // namespace vardatafuzz
