/*
 * Builds time-based GUIDs from a tick counter that is tied once to the system clock. MakeGUID
 * holds the generator's lock throughout: it anchors the counter on first use, takes a reading that
 * differs from the previous one, adjusts the clock sequence, and packs time, sequence and node
 * into the result. The anchor must be set before any reading is used, because reading() adds the
 * offset computed there. The node is looked up again for each GUID.
 */
#include "qo/vok/osdep/MakeGUID.h"

#include <atomic>
#include <cstdlib>
#include <exception>

#include "platform/vxworks.h"
#include "qo/vok/TimeUnits.h"
#include "qo/vok/Vector.h"
#include "qo/vok/osdep/CriticalSection.h"
#include "qo/vok/osdep/CurrentSystemTime.h"
#include "qo/vok/osdep/HostInfo.h"
#include "qo/vok/osdep/MakeGUIDState.h"
#include "qo/vok/osdep/Thread.h"

namespace qo {
namespace vok {
namespace osdep {

std::atomic<u64 (*)()> M_counterHook(nullptr);
std::atomic<u32 (*)()> M_frequencyHook(nullptr);
std::atomic<void (*)()> M_yieldHook(nullptr);

namespace {

u64 ReadCounter() {
  // The pointer is loaded once into a local, so a hook replaced meanwhile cannot turn null between
  // the test and the call.
  u64 (*hook)() = M_counterHook.load();
  return hook != nullptr ? hook() : qoTimestamp64();
}

u32 ReadFrequency() {
  u32 (*hook)() = M_frequencyHook.load();
  return hook != nullptr ? hook() : qoTimestampFreq();
}

void YieldProcessor() {
  void (*hook)() = M_yieldHook.load();
  if (hook != nullptr)
    hook();
  else
    Thread::yield();
}

// From 1582-10-15 (RFC 4122) to 1601-01-01, in 100-nanosecond intervals.
const u64 k_GREGORIAN_TO_1601 = 0x00146BF33E42C000ull;

const WChar k_ZERO_MAC[] = u"00:00:00:00:00:00";

int HexDigit(WChar c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "xx:xx:xx:xx:xx:xx"; false for a wrong digit or separator.
bool ParseMAC(const WString& text, u8 node[6]) {
  const u32 n = text.length();
  for (u32 i = 0; i < 6; ++i) {
    // Each pair takes three places with its separator: for i = 1 the digits are at 3 and 4 and the
    // ':' at 2.
    const u32 at = i * 3;
    if (i > 0 && (at - 1 >= n || text[at - 1] != u':')) return false;
    if (at + 1 >= n) return false;
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    node[i] = static_cast<u8>((high << 4) | low);
  }
  return true;
}

void RandomNode(u8 node[6]) {
  node[0] = static_cast<u8>((std::rand() & 0xFF) | 0x80);
  for (int i = 1; i < 6; ++i) node[i] = static_cast<u8>(std::rand() & 0xFF);
}

void ReadNode(u8 node[6]) {
  try {
    Vector<WString> macs;
    HostInfo::instance(true)->getMACAddresses(macs);
    for (const WString& mac : macs) {
      if (mac == k_ZERO_MAC) continue;
      if (ParseMAC(mac, node)) return;
      // Only the first address that is not all zeros is tried. If it does not parse, RandomNode
      // overwrites all six bytes, including those already filled in.
      break;
    }
  } catch (const std::exception&) {
    // Without the adapter list the node is random, as without adapters.
  }
  RandomNode(node);
}

}  // namespace

GuidGenerator& TheGuidGenerator() {
  // Built on the first call rather than at load, which also reads the counter's frequency for the
  // first time.
  static GuidGenerator generator;
  return generator;
}

CallQPC::CallQPC() : frequency_(ReadFrequency()) {}

u64 CallQPC::now(u32 unitNanoseconds) const {
  u64 multiplier;
  switch (unitNanoseconds) {
    case 100:
      multiplier = 10000000u;
      break;
    case 1000:
      multiplier = 1000000u;
      break;
    case 1000000:
      multiplier = 1000u;
      break;
    case 1000000000:
      multiplier = 1u;
      break;
    default:
      if (unitNanoseconds == 0) return 0;
      multiplier = 1000000000u / unitNanoseconds;
      break;
  }
  if (frequency_ == 0) return 0;
  // counter x multiplier as 96 bits (upper 64, lower 32), divided in two steps.
  const u64 counter = ReadCounter();
  // Splitting the counter keeps each product within 64 bits, where counter * multiplier could
  // overflow. With frequency 1000, counter 2500 and unit 100 the product is 25,000,000,000: upper
  // is 5, quotientHigh 0, and rest / 1000 gives 25,000,000 units, or 2.5 seconds.
  const u64 lowProduct = (counter & 0xFFFFFFFFu) * multiplier;
  const u64 upper = (counter >> 32) * multiplier + (lowProduct >> 32);
  const u64 quotientHigh = upper / frequency_;
  const u64 rest = ((upper % frequency_) << 32) | (lowProduct & 0xFFFFFFFFu);
  return (quotientHigh << 32) + rest / frequency_;
}

_GUID MakeGUID() {
  GuidGenerator& g = TheGuidGenerator();
  // Held through the node's lookup too: the generator's lock, then HostInfo::cs_.
  CriticalSectionLock lock(g.lock);
  if (!g.anchored) {
    // The frequency is read only in the constructor, so a new object is needed to pick up the
    // current one.
    g.qpc = CallQPC();
    g.baseFT = nQOZK100::toEpochCount(CurrentSystemTime(), nQOZK100::kEpoch1601,
                                      nQOZK100::kTimeUnit100Nanoseconds,
                                      nQOZK100::kRoundTowardZero, nullptr);
    // With this offset, reading() is the clock's time at the anchor plus the ticks since. Later
    // changes of the system clock do not reach it.
    g.offsetQPC =
        static_cast<i64>(static_cast<u64>(g.baseFT) - g.qpc.now(CallQPC::k_FILETIME));
    g.anchored = true;
  }
  // Zero marks a generator that has issued nothing yet. The sequence starts at a random 14-bit
  // value, and last is set one unit back so that the first reading normally counts as new.
  if (g.last == 0) {
    const int high = std::rand();
    const int low = std::rand();
    g.clock_seq = static_cast<u16>((((static_cast<u32>(high) << 8) & 0xFF00u) +
                                    (static_cast<u32>(low) & 0xFFu)) &
                                   0x3FFFu);
    g.last = static_cast<i64>(static_cast<u64>(g.reading()) - 1u);
  }
  i64 now = g.reading();
  // An equal time with the same sequence would repeat a GUID. A 1000 Hz counter moves in steps of
  // 10,000 units, so two calls within one tick have to wait here.
  while (now == g.last) {
    YieldProcessor();
    now = g.reading();
  }
  // After a step back, times already used may come again, so the sequence changes to keep them
  // apart. It wraps from 0x3FFF to 0.
  if (g.last > now) g.clock_seq = static_cast<u16>((g.clock_seq + 1) & 0x3FFF);
  g.last = now;

  const u64 t = static_cast<u64>(now) + k_GREGORIAN_TO_1601;
  _GUID guid;
  guid.Data1 = static_cast<u32>(t);
  guid.Data2 = static_cast<u16>(t >> 32);
  // The top four bits carry version 1, leaving 12 for the time; the next byte starts with the
  // variant bits 10.
  guid.Data3 = static_cast<u16>(((t >> 48) & 0x0FFF) | 0x1000);
  guid.Data4[0] = static_cast<u8>(((g.clock_seq >> 8) & 0x3F) | 0x80);
  guid.Data4[1] = static_cast<u8>(g.clock_seq & 0xFF);
  ReadNode(guid.Data4 + 2);
  return guid;
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo
