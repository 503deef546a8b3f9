// Name resolution of a host name or address text over getaddrinfo, with the
// addresses and canonical names it found.
#pragma once

#include <netdb.h>

#include "qo/vok/Exception.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/osdep/IPAddress.h"

namespace qo {
namespace vok {
namespace osdep {

// getErrorCode() is the base class's.
class NotResolvedException : public exception::Exception {
 public:
  explicit NotResolvedException(const char* file = nullptr, u32 line = 0)
      : Exception(file, line) {}
  ~NotResolvedException() override;
  const char* what() const noexcept override;
};

class HostLookup {
 public:
  static const u32 k_IPv4Only = 2;         // AF_INET, else any family
  static const u32 k_CanonicalNames = 4;   // AI_CANONNAME

  // Resolves host for datagram sockets over UDP; NotResolvedException when
  // getaddrinfo fails.
  HostLookup(const WString& host, u32 flags);
  ~HostLookup();

  u32 flags() const { return flags_; }

  // Walks the entries of the result that pass Select, yielding Project of each.
  template <class Select, class Project, class Value>
  class Iterator {
   public:
    explicit Iterator(const addrinfo* p) : p_(p) { skip(); }
    Value operator*() const { return Project()(*p_); }
    Iterator& operator++() {
      p_ = p_->ai_next;
      skip();
      return *this;
    }
    bool operator==(const Iterator& o) const { return p_ == o.p_; }
    bool operator!=(const Iterator& o) const { return p_ != o.p_; }

   private:
    void skip() {
      while (p_ != nullptr && !Select()(*p_)) p_ = p_->ai_next;
    }
    const addrinfo* p_;
  };
  template <class It>
  struct Range {
    It first;
    It last;
    It begin() const { return first; }
    It end() const { return last; }
  };

  struct HasAddress {
    bool operator()(const addrinfo& a) const { return a.ai_addr != nullptr; }
  };
  struct ToAddress {
    IPAddress operator()(const addrinfo& a) const {
      return IPAddress(a.ai_addr, static_cast<u32>(a.ai_addrlen));
    }
  };
  struct HasCanonicalName {
    bool operator()(const addrinfo& a) const { return a.ai_canonname != nullptr; }
  };
  struct ToCanonicalName {
    WString operator()(const addrinfo& a) const { return WString(a.ai_canonname); }
  };
  typedef Iterator<HasAddress, ToAddress, IPAddress> AddressIterator;
  typedef Iterator<HasCanonicalName, ToCanonicalName, WString> CanonicalNameIterator;

  // Each entry that carries an address; converting one may throw as the
  // IPAddress constructor does (an IPv6 address is NotImplemented).
  Range<AddressIterator> addresses() const {
    return Range<AddressIterator>{AddressIterator(list_), AddressIterator(nullptr)};
  }
  // Each entry whose canonical name is set.
  Range<CanonicalNameIterator> canonicalNames() const {
    return Range<CanonicalNameIterator>{CanonicalNameIterator(list_),
                                        CanonicalNameIterator(nullptr)};
  }

 private:
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  u32 flags_;
  addrinfo* list_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo
