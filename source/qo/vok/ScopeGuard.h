// Runs a piece of code when the scope ends, on every path out of it, unless
// dismissed first: the one way to undo or give back what a scope took when
// no owner type fits.
#pragma once

#include <utility>

namespace qo {
namespace vok {

template <class F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F f) : f_(std::move(f)), active_(true) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  // The code must not throw: it may run while an exception unwinds.
  ~ScopeGuard() {
    if (active_) f_();
  }

  // The scope kept what it took; nothing runs.
  void dismiss() noexcept { active_ = false; }

 private:
  F f_;
  bool active_;
};

// auto guard = OnScopeExit([&] { ... });
template <class F>
[[nodiscard]] ScopeGuard<F> OnScopeExit(F f) {
  return ScopeGuard<F>(std::move(f));
}

}  // namespace vok
}  // namespace qo
