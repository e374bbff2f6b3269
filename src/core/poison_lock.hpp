#pragma once
// A lock around a value that becomes unusable for good once an operation ended abnormally
// while holding it (an exception left the guard's scope): a holder that failed may have left
// the value half-changed, so it is never looked at again. Every later lock() answers nothing,
// and each caller refuses with the unavailable code of its area. Vistrel's file job slot, each
// job's progress and the handoff slot, and the nearby host's slot and state are such locks.

#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/failure_log.hpp"

namespace wf {

template <class T>
class PoisonLock {
 public:
  PoisonLock() = default;
  explicit PoisonLock(T value) : m_value(std::move(value)) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  class Guard {
   public:
    Guard(std::unique_lock<std::mutex> lock, PoisonLock* owner)
        : m_lock(std::move(lock)), m_owner(owner), m_uncaught(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_lock.owns_lock() && std::uncaught_exceptions() > m_uncaught) m_owner->m_poisoned = true;
    }
    T* operator->() { return &m_owner->m_value; }
    T& operator*() { return m_owner->m_value; }
    void unlock() { m_lock.unlock(); }

   private:
    std::unique_lock<std::mutex> m_lock;
    PoisonLock* m_owner;
    int m_uncaught;
  };

  // Nothing when the lock is poisoned.
  std::optional<Guard> lock() {
    std::unique_lock held(m_mutex);
    if (m_poisoned) return std::nullopt;
    return std::optional<Guard>(std::in_place, std::move(held), this);
  }

  // Runs fn on the value under the lock and gives what it returned (true for a void fn);
  // nothing when the lock is poisoned, or when fn failed, which is logged (naming `where`)
  // and poisons it.
  template <class F>
  auto with(F&& fn, std::string_view where = "a locked value") {
    using R = std::invoke_result_t<F&, T&>;
    using Out = std::conditional_t<std::is_void_v<R>, bool, R>;
    std::lock_guard held(m_mutex);
    if (m_poisoned) return std::optional<Out>();
    try {
      if constexpr (std::is_void_v<R>) {
        fn(m_value);
        return std::optional<Out>(true);
      } else {
        return std::optional<Out>(fn(m_value));
      }
    } catch (...) {
      log_swallowed(where);
      m_poisoned = true;
      return std::optional<Out>();
    }
  }

  // Marks the lock as an abnormal end would; for the suites that check the refusals.
  void poison() {
    std::lock_guard held(m_mutex);
    m_poisoned = true;
  }

  // A fresh value and no poison, as at start; for the suites, which share one process.
  void renew() {
    std::lock_guard held(m_mutex);
    m_value = T{};
    m_poisoned = false;
  }

 private:
  std::mutex m_mutex;
  bool m_poisoned = false;
  T m_value{};
};

}  // namespace wf
