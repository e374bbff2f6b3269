#pragma once
// The one owner of a file descriptor, and the reads and writes that every descriptor user
// needs: whole writes that survive interruptions and short writes, and reads bounded in size.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace wf {

// Owns one descriptor (or none, -1) and closes it when the value ends or is replaced.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(m_fd, -1); }
  // Closes the descriptor held (if any) and takes fd instead.
  void reset(int fd = -1) noexcept;
  // Closes now and tells whether the close succeeded (an empty owner closes successfully);
  // for files whose last write errors only show at close.
  bool close() noexcept;

 private:
  int m_fd = -1;
};

// How a whole write reaches its descriptor: write(2), or send(2) without SIGPIPE, so that a
// peer that went away gives an error instead of ending this process.
enum class WriteBy { write, send };

// Writes every byte, retrying after interruptions and short writes. A descriptor that takes
// nothing fails with "failed to write whole buffer"; other failures give the system's words.
Status write_all(int fd, std::string_view bytes, WriteBy by = WriteBy::write);

// Reads until the end of the stream, but never more than limit bytes in total; retries after
// interruptions. The text is whatever came before the end or the limit.
Result<std::string> read_up_to(int fd, std::size_t limit);

}  // namespace wf
