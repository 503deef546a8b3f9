/*
 * Works out the path once, during construction, and keeps both the narrow text and its mapped
 * form. Each constructor reaches finish(), which maps only a valid path. get() then hands out the
 * mapped text, or reports an invalid path through errno.
 */
#include "qo/vok/osdep/SystemPath.h"

#include <cerrno>
#include <cstring>

#include "platform/RuntimeFiles.h"
#include "qo/vok/Exception.h"

namespace qo {
namespace vok {
namespace osdep {

SystemPath::SystemPath(const WChar* begin, const WChar* end) : valid_(false) {
  try {
    narrow_ = NString(WString(begin, end));
    const WString back(narrow_);
    // The length test comes first, so memcmp stays inside both buffers. The strlen test rejects an
    // embedded NUL, where a C call would cut the path short.
    valid_ = back.length() == static_cast<u32>(end - begin) &&
             (begin == end ||
              std::memcmp(back.c_str(), begin, sizeof(WChar) * static_cast<std::size_t>(end - begin)) == 0) &&
             std::strlen(narrow_.c_str()) == narrow_.length();
  } catch (const exception::Exception&) {
    // The controller's conversion refused the text.
    valid_ = false;
  }
  finish();
}

SystemPath::SystemPath(const WChar* path)
    : SystemPath(path, path == nullptr ? path : path + detail::TextLength(path)) {}

SystemPath::SystemPath(const NString& narrow)
    : narrow_(narrow), valid_(std::strlen(narrow.c_str()) == narrow.length()) {
  finish();
}

void SystemPath::finish() {
  if (valid_) mapped_ = platform::runtimePath(std::string(narrow_.begin(), narrow_.end()));
}

const char* SystemPath::get() const {
  if (!valid_) {
    errno = EILSEQ;
    return nullptr;
  }
  return mapped_.c_str();
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo
