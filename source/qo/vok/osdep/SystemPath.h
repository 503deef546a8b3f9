// The narrow path that a file-system call receives for a wide path: converted
// to the system code page, and for the controller's own absolute paths mapped
// under the platform's root. A wide path that does not convert to bytes and
// back unchanged (a unit the code page lacks, an embedded NUL) names no file:
// two such paths could otherwise open one file. Internal to the file layer.
#pragma once

#include <string>

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

class SystemPath {
 public:
  SystemPath(const WChar* begin, const WChar* end);
  explicit SystemPath(const WChar* path);  // null reads as empty
  explicit SystemPath(const WString& path) : SystemPath(path.begin(), path.end()) {}
  explicit SystemPath(const NString& narrow);

  bool valid() const { return valid_; }
  // The narrow text as the caller named it (messages, listed names).
  const NString& narrow() const { return narrow_; }
  // The path to hand to the system; null with errno EILSEQ when not valid.
  const char* get() const;

 private:
  void finish();

  NString narrow_;
  std::string mapped_;
  bool valid_;
};

}  // namespace osdep
}  // namespace vok
}  // namespace qo
