#pragma once

namespace qo {
namespace vok {

// A base for classes whose instances must not be copied.
class Noncopyable {
 protected:
  Noncopyable() = default;
  ~Noncopyable() = default;

 public:
  Noncopyable(const Noncopyable&) = delete;
  Noncopyable& operator=(const Noncopyable&) = delete;
};

}  // namespace vok
}  // namespace qo
