#pragma once
// Work that must run one at a time, each in the order it asked: a caller waits for its turn,
// holds it while its work runs, and hands it on to the next in line when the turn ends. The
// membership ceremonies take turns here (two of them in one membership root at once could
// each undo what the other just did), and so do the keyring ceremonies.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace wf {

class TakingTurns {
 public:
  TakingTurns() = default;
  TakingTurns(const TakingTurns&) = delete;
  TakingTurns& operator=(const TakingTurns&) = delete;

  // Held while one caller's work runs; the next caller's turn begins when it ends. It may be
  // moved to, and end on, another thread.
  class Turn {
   public:
    Turn(Turn&& other) noexcept : m_line(std::exchange(other.m_line, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
      if (m_line != nullptr) m_line->hand_on();
    }

   private:
    friend class TakingTurns;
    explicit Turn(TakingTurns* line) : m_line(line) {}
    TakingTurns* m_line;
  };

  // Waits until every caller that asked earlier has had its turn, then gives this one's.
  [[nodiscard]] Turn wait_for_turn() {
    std::unique_lock lock(m_mutex);
    const std::uint64_t mine = m_next_ticket++;
    ++m_waiting;
    m_changed.wait(lock, [&] { return m_serving == mine; });
    --m_waiting;
    return Turn(this);
  }

  // Callers waiting for their turn now (not counting the one whose turn it is).
  std::size_t waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
  }

 private:
  void hand_on() {
    {
      std::lock_guard lock(m_mutex);
      ++m_serving;
    }
    m_changed.notify_all();
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::uint64_t m_next_ticket = 0;
  std::uint64_t m_serving = 0;
  std::size_t m_waiting = 0;
};

}  // namespace wf
