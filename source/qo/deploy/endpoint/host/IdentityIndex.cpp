/*
 * Builds a hash table of fixed size from identity text to position, then answers lookups ignoring
 * case. Adding a key appends a record to one array and files its offset in the first free slot; a
 * lookup probes from the same start until it meets the key or an empty slot. Both sides must hash
 * alike, so queries come from MakeQuery.
 */
#include "qo/deploy/endpoint/host/IdentityIndex.h"

#include <new>

#include "qo/vok/CompareNoCase.h"

using qo::vok::WChar;

namespace {

// Over the folded units, so that keys equal ignoring case hash alike; four
// units to a step, so that the chain of multiplications is short.
uint64_t Hash(const WChar* text, uint32_t length) {
  constexpr uint64_t kPrime = 0x100000001B3ull;
  uint64_t h = 0xCBF29CE484222325ull;
  uint32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const uint64_t word = static_cast<uint64_t>(qo::vok::FoldCase(text[i])) |
                          static_cast<uint64_t>(qo::vok::FoldCase(text[i + 1])) << 16 |
                          static_cast<uint64_t>(qo::vok::FoldCase(text[i + 2])) << 32 |
                          static_cast<uint64_t>(qo::vok::FoldCase(text[i + 3])) << 48;
    // The low bits of a product depend only on low input bits; the shift after it brings the
    // fourth unit's influence down to where mask_ picks a slot.
    h = (h ^ word) * kPrime;
    h ^= h >> 31;
  }
  for (; i < length; ++i) h = (h ^ qo::vok::FoldCase(text[i])) * kPrime;
  return h ^ (h >> 29);
}

}  // namespace

IdentityIndex::Query IdentityIndex::MakeQuery(const WChar* text) {
  static const WChar kEmpty[1] = {0};
  if (text == nullptr) text = kEmpty;
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  return Query{text, length, Hash(text, length)};
}

IdentityIndex::Query IdentityIndex::MakeQuery(const qo::vok::WString& key) {
  return Query{key.c_str(), key.length(), Hash(key.c_str(), key.length())};
}

IdentityIndex::IdentityIndex(std::size_t count) : room_(count) {
  // A power of two lets mask_ stand for a remainder, and at least half the slots stay empty, which
  // ends each probe: count 10 gives 32 slots, mask 31.
  std::size_t n = 16;
  while (n < count * 2) n *= 2;
  slots_.assign(n, Slot());
  mask_ = n - 1;
  records_.reserve(count * (kHeader + 16));
}

void IdentityIndex::add(const qo::vok::WString& key) {
  const uint32_t length = key.length();
  if (count_ == room_ || records_.size() + kHeader + length > 0xFFFFFFFEu) throw std::bad_alloc();
  const uint32_t record = static_cast<uint32_t>(records_.size());
  const uint32_t position = count_;
  const WChar header[kHeader] = {static_cast<WChar>(position), static_cast<WChar>(position >> 16),
                                 static_cast<WChar>(length), static_cast<WChar>(length >> 16)};
  records_.insert(records_.end(), header, header + kHeader);
  records_.insert(records_.end(), key.c_str(), key.c_str() + length);
  ++count_;
  const uint64_t hash = Hash(key.c_str(), length);
  // Nothing is removed, so a later equal key lands further along the chain and find meets the
  // first.
  std::size_t i = hash & mask_;
  while (slots_[i].record != 0) i = (i + 1) & mask_;
  slots_[i].tag = Tag(hash);
  // Stored one up, as 0 means empty: after a first key of 5 units, the second record starts at 9
  // and is filed as 10.
  slots_[i].record = record + 1;
}

uint32_t IdentityIndex::find(const Query& query) const {
  const uint32_t tag = Tag(query.hash);
  for (std::size_t i = query.hash & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (slot.record == 0) return kNone;
    // The low hash bits chose the slot; the tag is the high half, so a mismatch rules a key out
    // without reading its record.
    if (slot.tag != tag) continue;
    const WChar* record = records_.data() + (slot.record - 1);
    const WChar* key = record + kHeader;
    if (ReadPair(record + 2) == query.length &&
        qo::vok::CompareNoCaseRange(key, key + query.length, query.text,
                                    query.text + query.length) == 0) {
      return ReadPair(record);
    }
  }
}
