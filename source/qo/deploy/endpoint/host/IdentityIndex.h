// The positions of identities by their text ignoring case, as the engine's
// maps compare them: one hash, a slot of eight bytes and one record that
// holds the key beside its position, where a map's tree costs a string
// comparison per level and each key lies apart. Lookups of many identities
// go through a query each, which can be asked for ahead of time, so that
// the cache misses of several lookups overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qo/vok/StringBase.h"

class IdentityIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // An identity as a lookup reads it; valid while its text is.
  struct Query {
    const qo::vok::WChar* text;
    uint32_t length;
    uint64_t hash;
  };
  // Null text reads as empty.
  static Query MakeQuery(const qo::vok::WChar* text);
  // The whole string, as a map compares it.
  static Query MakeQuery(const qo::vok::WString& key);

  // Room for count keys. May throw std::bad_alloc.
  explicit IdentityIndex(std::size_t count);

  // The next position, 0 for the first key added: keys that are equal
  // ignoring case are not told apart here, the first added is found. More
  // keys than the count given, or more text than 2^32 units, throw
  // std::bad_alloc.
  void add(const qo::vok::WString& key);

  // The position of the key equal to query ignoring case, or kNone.
  uint32_t find(const Query& query) const;

  // Asks for the slot the query reads first.
  void prefetchSlot(const Query& query) const {
    __builtin_prefetch(&slots_[query.hash & mask_]);
  }
  // Reads that slot (asked for earlier) and asks for the record it names,
  // and for the query's own text, which the comparison reads.
  void prefetchRecord(const Query& query) const {
    __builtin_prefetch(query.text);
    const Slot& slot = slots_[query.hash & mask_];
    if (slot.record == 0) return;
    const qo::vok::WChar* record = &records_[slot.record - 1];
    __builtin_prefetch(record);
    __builtin_prefetch(record + kHeader + query.length - 1);
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t record = 0;  // one past the record's start; 0: empty
  };
  // A record: the position and the length, two units each, then the key.
  static constexpr uint32_t kHeader = 4;

  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  static uint32_t ReadPair(const qo::vok::WChar* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 16);
  }

  std::vector<Slot> slots_;
  std::size_t mask_;
  std::size_t room_;
  uint32_t count_ = 0;
  std::vector<qo::vok::WChar> records_;
};
