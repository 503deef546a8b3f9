// Collects the kernel log's lines for one test and sets whether release
// assertions are written; both go back to their defaults at the end.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "qo/vok/osdep/OutputReleaseAssertion.h"

namespace testing_support {

class CapturedLog {
 public:
  explicit CapturedLog(bool showAssertions) {
    qo::vok::osdep::SetShowAssertDialog(showAssertions);
    platform::setLogCapture([this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.push_back(line);
    });
  }
  ~CapturedLog() {
    platform::setLogCapture(nullptr);
    qo::vok::osdep::SetShowAssertDialog(false);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace testing_support
