#pragma once
// A value behind a mutex that remembers a holder failing while holding it. A holder that
// throws may have left the value half-changed, so from then on every holder is refused and
// the value is never looked at again.

#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/failure_log.hpp"

namespace wf::memberships {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : m_value(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs fn on the value under the lock and gives what it returned (true for a void fn);
  // nothing when the value is broken or fn failed, which breaks it.
  template <class F>
  auto with(F&& fn, std::string_view where = "a guarded value") {
    using R = std::invoke_result_t<F&, T&>;
    using Out = std::conditional_t<std::is_void_v<R>, bool, R>;
    std::lock_guard lock(m_mutex);
    if (m_broken) return std::optional<Out>();
    try {
      if constexpr (std::is_void_v<R>) {
        fn(m_value);
        return std::optional<Out>(true);
      } else {
        return std::optional<Out>(fn(m_value));
      }
    } catch (...) {
      log_swallowed(where);
      m_broken = true;
      return std::optional<Out>();
    }
  }

 private:
  std::mutex m_mutex;
  T m_value{};
  bool m_broken = false;
};

}  // namespace wf::memberships
