// Starts the classic networking library for the life of its holder (each
// host protocol object embeds one) and stops it afterwards.
#pragma once

#include "platform/orvel/OrvelLibrary.h"
#include "qo/vok/Noncopyable.h"

namespace ubr {

class OrvelManager : public qo::vok::Noncopyable {
 public:
  // The last two flags are not used.
  OrvelManager(bool startSockets, bool createClassifieds, bool flag2, bool flag3);
  virtual ~OrvelManager();

  // What CreateOrvelClassifieds gave, or null.
  IOrvelUnknown* classifieds() const { return classifieds_; }

 private:
  bool started_;
  IOrvelUnknown* classifieds_;
  IOrvelUnknown* second_;  // never set here; released when it is
};

}  // namespace ubr
