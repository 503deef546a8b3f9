// The system's string: a block of exactly managed capacity with a terminator,
// in a wide (16-bit units) and a narrow (bytes) instantiation. Wide strings
// compare equal and order ignoring case, so maps keyed by them are
// case-insensitive.
#pragma once

#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "qo/vok/CompareNoCase.h"
#include "qo/vok/NumericCast.h"
#include "qo/vok/SafeInteger.h"
#include "qo/vok/Throw.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/Allocation.h"
#include "qo/vok/osdep/AnsiToWide.h"
#include "qo/vok/osdep/WideToAnsi.h"

namespace qo {
namespace vok {

namespace detail {

inline u32 TextLength(const char* p) { return p ? NumericCast<u32>(std::strlen(p)) : 0; }
inline u32 TextLength(const WChar* p) {
  if (p == nullptr) return 0;
  const WChar* q = p;
  while (*q != 0) ++q;
  return NumericCast<u32>(q - p);
}

// Code-page conversions for the converting members, with the system's
// default code page and locale.
inline u32 ConvertedLength(const char* b, const char* e) {
  return osdep::AnsiToWideLength(b, e, "");
}
inline u32 ConvertedLength(const WChar* b, const WChar* e) {
  return osdep::WideToAnsiLength(b, e, "");
}
inline u32 ConvertText(const char* b, const char* e, WChar* target, WChar*& targetEnd) {
  return osdep::AnsiToWide(b, e, "", target, targetEnd);
}
inline u32 ConvertText(const WChar* b, const WChar* e, char* target, char*& targetEnd) {
  return osdep::WideToAnsi(b, e, "", target, targetEnd);
}

}  // namespace detail

template <class CharT, class OtherT, class WCharT>
class StringBase {
  static_assert(sizeof(CharT) == 1 || sizeof(CharT) == 2, "bytes or 16-bit units");

 public:
  typedef u32 size_type;
  typedef CharT value_type;
  typedef CharT* iterator;
  typedef const CharT* const_iterator;
  typedef StringBase<OtherT, CharT, WCharT> OtherString;

  static constexpr u32 npos = 0xFFFFFFFFu;
  static constexpr const char* kFile = "qo/vok/StringBase";
  static constexpr u32 kLineOffset = 1390;

  StringBase() { init(nullptr, 0); }
  // Null reads as empty.
  StringBase(const CharT* p) { init(p, detail::TextLength(p)); }  // NOLINT
  StringBase(const CharT* p, u32 n) { init(p, n); }
  template <class It, class = typename std::enable_if<std::is_same<It, const CharT*>::value ||
                                                      std::is_same<It, CharT*>::value>::type>
  StringBase(It first, It last) {
    init(first, NumericCast<u32>(last - first));
  }
  StringBase(u32 n, CharT ch) {
    allocateExact(n);
    for (u32 i = 0; i < n; ++i) begin_[i] = ch;
    end_ = begin_ + n;
    *end_ = 0;
  }
  StringBase(const StringBase& s) { init(s.begin_, s.length()); }

  // Code-page conversions (narrow to wide and back); null or empty gives empty.
  StringBase(const OtherT* p) { initConverted(p, detail::TextLength(p)); }  // NOLINT
  StringBase(const OtherT* p, u32 n) { initConverted(p, n); }
  StringBase(const OtherString& s) { initConverted(s.c_str(), s.length()); }  // NOLINT

  ~StringBase() {
    osdep::Free(begin_);
    begin_ = nullptr;
  }

  const CharT* c_str() const { return begin_; }
  CharT* begin() { return begin_; }
  const CharT* begin() const { return begin_; }
  CharT* end() { return end_; }
  const CharT* end() const { return end_; }
  u32 length() const { return static_cast<u32>(end_ - begin_); }
  u32 size() const { return length(); }
  u32 capacity() const { return static_cast<u32>(capEnd_ - begin_); }
  bool empty() const { return end_ == begin_; }
  CharT& operator[](u32 i) { return begin_[i]; }
  const CharT& operator[](u32 i) const { return begin_[i]; }

  // Keeps the block when n <= capacity <= 2n, else refits it to exactly n.
  // Contents beyond a smaller new capacity are cut off.
  void reserve(u32 n) {
    const u32 c = capacity();
    if (n <= c && static_cast<u64>(n) * 2 >= c) return;
    const u32 len = length();
    const u32 bytes = byteSize(SafeInteger(n) + 1);
    CharT* p = static_cast<CharT*>(osdep::ReallocOrThrow(begin_, bytes));
    begin_ = p;
    capEnd_ = p + n;
    if (len > n) {
      end_ = p + n;
      *end_ = 0;
    } else {
      end_ = p + len;
    }
  }

  // For callers that filled the block through begin(): the first n characters
  // become the contents.
  void setLength(u32 n) {
    if (n > capacity()) throwOffset();
    end_ = begin_ + n;
    *end_ = 0;
  }

  StringBase& assign(const CharT* p, u32 n) {
    if (p == begin_ && n == length()) return *this;
    if (inBlock(p)) {
      const u32 c = capacity();
      if (n <= c && static_cast<u64>(n) * 2 >= c) {
        std::memmove(begin_, p, static_cast<std::size_t>(n) * sizeof(CharT));
        end_ = begin_ + n;
        *end_ = 0;
        return *this;
      }
      // The block is refitted: the source goes to a new one first, so that a
      // failed allocation leaves the old contents as they were.
      StringBase copy(p, n);
      swap(copy);
      return *this;
    }
    reserve(n);
    if (n != 0) std::memcpy(begin_, p, static_cast<std::size_t>(n) * sizeof(CharT));
    end_ = begin_ + n;
    *end_ = 0;
    return *this;
  }
  StringBase& operator=(const StringBase& s) { return assign(s.begin_, s.length()); }
  StringBase& operator=(const CharT* p) {
    static const CharT kEmpty[1] = {0};
    return assign(p ? p : kEmpty, detail::TextLength(p));
  }
  // Converted text is built in a new block before the old one goes.
  StringBase& operator=(const OtherT* p) {
    StringBase converted(p);
    swap(converted);
    return *this;
  }
  StringBase& assign(const OtherT* p, u32 n) {
    StringBase converted(p, n);
    swap(converted);
    return *this;
  }

  // Null leaves the string unchanged.
  StringBase& append(const CharT* p) {
    if (p == nullptr) return *this;
    return append(p, detail::TextLength(p));
  }
  StringBase& append(const CharT* p, u32 n) {
    const SafeInteger needed = SafeInteger(length()) + n;
    if (static_cast<u32>(capEnd_ - end_) < n) {
      const bool inside = inBlock(p);
      const std::size_t offset = inside ? static_cast<std::size_t>(p - begin_) : 0;
      grow(needed.value());
      if (inside) p = begin_ + offset;
    }
    if (n != 0) std::memmove(end_, p, static_cast<std::size_t>(n) * sizeof(CharT));
    end_ += n;
    *end_ = 0;
    return *this;
  }
  // From pos (at most the length of s), at most n characters.
  StringBase& append(const StringBase& s, u32 pos = 0, u32 n = npos) {
    const u32 sl = s.length();
    if (pos > sl) throwOffset();
    const u32 count = n < sl - pos ? n : sl - pos;
    return append(s.begin_ + pos, count);
  }
  StringBase& append(u32 n, CharT ch) {
    const SafeInteger needed = SafeInteger(length()) + n;
    if (static_cast<u32>(capEnd_ - end_) < n) grow(needed.value());
    for (u32 i = 0; i < n; ++i) end_[i] = ch;
    end_ += n;
    *end_ = 0;
    return *this;
  }

  // Removes up to n characters from pos; shrink refits the block, where
  // memory allows: a refit that fails keeps the larger block, since the
  // characters are gone already.
  StringBase& erase(u32 pos = 0, u32 n = npos, bool shrink = false) {
    const u32 len = length();
    if (pos > len) throwOffset();
    const u32 count = n < len - pos ? n : len - pos;
    std::memmove(begin_ + pos, begin_ + pos + count,
                 (static_cast<std::size_t>(len - pos - count) + 1) * sizeof(CharT));
    end_ = begin_ + (len - count);
    if (shrink) {
      try {
        reserve(len - count);
      } catch (const std::bad_alloc&) {
      }
    }
    return *this;
  }

  StringBase substr(u32 pos = 0, u32 n = npos) const {
    const u32 len = length();
    if (pos > len) throwOffset();
    u32 count = len - pos;
    if (n < npos && (SafeInteger(pos) + n).value() <= len) count = n;
    return StringBase(begin_ + pos, count);
  }

  u32 find(CharT ch, u32 pos = 0) const {
    const u32 len = length();
    for (u32 i = pos; i < len; ++i)
      if (begin_[i] == ch) return i;
    return npos;
  }
  u32 rfind(CharT ch, u32 pos = npos) const {
    const u32 len = length();
    if (len == 0) return npos;
    for (u32 i = pos < len ? pos : len - 1;; --i) {
      if (begin_[i] == ch) return i;
      if (i == 0) return npos;
    }
  }
  // Case-sensitive; an empty s is found at min(pos, length).
  u32 rfind(const StringBase& s, u32 pos = npos) const {
    const u32 len = length();
    const u32 sl = s.length();
    if (sl > len) return npos;
    if (sl == 0) return pos < len ? pos : len;
    for (u32 i = pos < len - sl ? pos : len - sl;; --i) {
      if (std::memcmp(begin_ + i, s.begin_, static_cast<std::size_t>(sl) * sizeof(CharT)) == 0)
        return i;
      if (i == 0) return npos;
    }
  }

  // Unsigned units; the first difference decides, else the lengths.
  int compare(const StringBase& s) const { return compareExact(begin_, end_, s.begin_, s.end_); }
  int compare(const CharT* p) const {
    const CharT* pb = p ? p : end_;
    return compareExact(begin_, end_, pb, pb + detail::TextLength(p));
  }
  int compareNoCase(const StringBase& s) const {
    return CompareNoCaseRange(begin_, end_, s.begin_, s.end_);
  }
  int compareNoCase(const CharT* p) const {
    const CharT* pb = p ? p : end_;
    return CompareNoCaseRange<CharT>(begin_, end_, pb, pb + detail::TextLength(p));
  }

  void swap(StringBase& o) noexcept {
    std::swap(begin_, o.begin_);
    std::swap(end_, o.end_);
    std::swap(capEnd_, o.capEnd_);
  }

 private:
  static u32 byteSize(SafeInteger chars) {
    return sizeof(CharT) == 1 ? chars.value() : chars.doubled().value();
  }

  [[noreturn]] static void throwOffset() {
    exception::Throw<exception::OutOfRange2>(kFile, kLineOffset, "String offset out of range");
  }

  bool inBlock(const CharT* p) const {
    return std::greater_equal<const CharT*>()(p, begin_) &&
           std::less_equal<const CharT*>()(p, capEnd_);
  }

  // A block of exactly n characters plus the terminator, empty.
  void allocateExact(u32 n) {
    const u32 bytes = byteSize(SafeInteger(n) + 1);
    begin_ = static_cast<CharT*>(osdep::MallocOrThrow(bytes));
    end_ = begin_;
    capEnd_ = begin_ + n;
    *begin_ = 0;
  }

  void init(const CharT* p, u32 n) {
    allocateExact(n);
    if (n != 0) std::memcpy(begin_, p, static_cast<std::size_t>(n) * sizeof(CharT));
    end_ = begin_ + n;
    *end_ = 0;
  }

  void initConverted(const OtherT* p, u32 n) {
    if (p == nullptr || n == 0) {
      init(nullptr, 0);
      return;
    }
    const u32 units = detail::ConvertedLength(p, p + n);
    allocateExact(units);
    try {
      CharT* targetEnd = begin_ + units;
      detail::ConvertText(p, p + n, begin_, targetEnd);
      end_ = targetEnd;
      *end_ = 0;
    } catch (...) {
      osdep::Free(begin_);
      begin_ = nullptr;
      throw;
    }
  }

  // Room for at least needed characters: twice that when the heap allows,
  // else exactly needed.
  void grow(u32 needed) {
    const u32 len = length();
    const SafeInteger doubledCapacity = SafeInteger(needed).doubled();
    u32 cap = doubledCapacity.value();
    CharT* p = static_cast<CharT*>(osdep::Realloc(begin_, byteSize(doubledCapacity + 1)));
    if (p == nullptr) {
      p = static_cast<CharT*>(osdep::ReallocOrThrow(begin_, byteSize(SafeInteger(needed) + 1)));
      cap = needed;
    }
    begin_ = p;
    end_ = p + len;
    capEnd_ = p + cap;
  }

  static int compareExact(const CharT* a, const CharT* aEnd, const CharT* b, const CharT* bEnd) {
    typedef typename std::make_unsigned<CharT>::type U;
    const CharT* pa = a;
    const CharT* pb = b;
    for (; pa != aEnd && pb != bEnd; ++pa, ++pb) {
      const int ua = static_cast<U>(*pa);
      const int ub = static_cast<U>(*pb);
      if (ua != ub) return ua - ub;
    }
    return LengthDifference(static_cast<u32>(aEnd - a), static_cast<u32>(bEnd - b));
  }

  CharT* begin_;
  CharT* end_;
  CharT* capEnd_;
};

template <class CharT, class OtherT, class WCharT>
constexpr u32 StringBase<CharT, OtherT, WCharT>::npos;

// Exactly length(a) + length(b) characters.
template <class CharT, class OtherT, class WCharT>
StringBase<CharT, OtherT, WCharT> operator+(const StringBase<CharT, OtherT, WCharT>& a,
                                            const StringBase<CharT, OtherT, WCharT>& b) {
  const SafeInteger total = SafeInteger(a.length()) + b.length();
  StringBase<CharT, OtherT, WCharT> r;
  r.reserve(total.value());
  r.append(a);
  r.append(b);
  return r;
}

typedef StringBase<WChar, char, WChar> WString;
typedef StringBase<char, WChar, WChar> NString;

// Wide strings are equal and ordered ignoring case. Templates, so that no
// narrow string is silently converted to take part.
template <class S, class = typename std::enable_if<std::is_same<S, WString>::value>::type>
bool operator==(const S& a, const S& b) {
  return a.compareNoCase(b) == 0;
}
template <class S, class = typename std::enable_if<std::is_same<S, WString>::value>::type>
bool operator!=(const S& a, const S& b) {
  return a.compareNoCase(b) != 0;
}
template <class S, class = typename std::enable_if<std::is_same<S, WString>::value>::type>
bool operator<(const S& a, const S& b) {
  return a.compareNoCase(b) < 0;
}
template <class S, class = typename std::enable_if<std::is_same<S, WString>::value>::type>
bool operator==(const S& a, const WChar* p) {
  return a.compareNoCase(p) == 0;
}
template <class S, class = typename std::enable_if<std::is_same<S, WString>::value>::type>
bool operator!=(const S& a, const WChar* p) {
  return a.compareNoCase(p) != 0;
}

}  // namespace vok
}  // namespace qo
