#pragma once
// Running a child program and capturing what it says.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/programs.hpp"
#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace wf {

struct ChildSpec {
  std::string program;             // path of the program, or a name looked up on PATH
  std::vector<std::string> args;   // arguments after the program name
  // Environment changes on top of this process's environment; a value of nullopt removes
  // the variable. A PATH given here is also the one a bare program name is looked up on.
  std::map<std::string, std::optional<std::string>> env;
  // Bytes written to standard input, which is then closed; without it standard input is the
  // null device. Written while the output pipes are drained, so a child that writes much
  // before reading cannot deadlock either side.
  std::optional<std::string> stdin_data;
  // Wall-clock limit; past it the child (and its process group) is killed and reaped.
  std::optional<std::chrono::milliseconds> timeout;
  // Output beyond this many bytes per stream is read and dropped.
  std::size_t capture_limit = 16 * 1024 * 1024;
};

struct ChildOutcome {
  bool exited = false;        // ended by a normal exit
  int exit_code = -1;         // valid when exited
  int signal = 0;             // the signal that ended it, when not exited
  bool timed_out = false;     // killed because the limit ran out
  std::string out;            // captured standard output (raw bytes)
  std::string err;            // captured standard error (raw bytes)
  bool out_truncated = false; // standard output went past capture_limit
  bool err_truncated = false; // standard error went past capture_limit
  bool success() const { return exited && exit_code == 0; }
};

// Starts the child and waits for it. Fails (with the system's error text) only when the
// child cannot be started at all.
//
// The child runs in a process group of its own, with default signal dispositions, an empty
// signal mask and none of this process's descriptors except the three standard streams. The
// run ends when the child itself has ended: output it wrote before it ended is collected, but
// a program it left running in the background (an opener starting a browser, say) is neither
// waited for nor killed, even when it still holds the output pipes. Only the time limit kills
// the whole group.
Result<ChildOutcome> run_child(const ChildSpec& child_spec);

// The output of one stream as text: invalid UTF-8 replaced with U+FFFD, then cut to at most
// 262,144 bytes without splitting a character.
std::string bounded_output(std::string_view bytes);
inline constexpr std::size_t bounded_output_limit = 262144;

// A child that lives beside the application and is spoken to through its streams while it runs
// (start_piped_child). Nothing happens to the process when the handle goes: its owner decides
// when to ask whether it ended, to kill it and to wait for it. The process id stays reserved
// for it until it is reaped, so a signal sent before then cannot reach another process.
class RunningChild {
 public:
  RunningChild() = default;
  explicit RunningChild(pid_t pid);
  // A moved-from handle holds no child any more.
  RunningChild(RunningChild&& other) noexcept
      : m_pid(other.m_pid), m_pidfd(std::move(other.m_pidfd)),
        m_reaped(std::exchange(other.m_reaped, true)) {}
  RunningChild& operator=(RunningChild&&) = delete;
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  // A child still unreaped is asked once, without waiting, whether it ended.
  ~RunningChild();

  pid_t pid() const { return m_pid; }
  bool reaped() const { return m_reaped; }
  // Whether the child has ended, reaping it if so; without waiting. Fails with the system's
  // words when the question cannot be asked.
  Result<bool> exited();
  // SIGKILL through the process descriptor when one is held, else by process id; nothing once
  // the child was reaped.
  Status kill();
  // Waits until the child ends and reaps it.
  Status wait();

 private:
  pid_t m_pid = -1;
  UniqueFd m_pidfd;
  bool m_reaped = true;
};

// A started child with the parent's ends of its three standard streams.
struct PipedChild {
  RunningChild child;
  UniqueFd in;   // write end of its standard input
  UniqueFd out;  // read end of its standard output
  UniqueFd err;  // read end of its standard error
};

// Starts the child with three pipes and returns at once; `stdin_data`, `timeout` and
// `capture_limit` of the description are not used. The child starts as run_child starts it (own
// process group, default signals, only the three streams inherited). Fails with the system's
// error text when it cannot be started.
Result<PipedChild> start_piped_child(const ChildSpec& child_spec);

// Writes all bytes to a child's standard input. A child that closed its input makes the write
// fail (EPIPE) instead of ending this process with SIGPIPE.
Status write_child_input(int fd, std::string_view bytes);

// The user's numeric id as /usr/bin/id -u reports it, or nothing.
std::optional<std::uint32_t> current_uid();
std::optional<std::uint32_t> current_uid(const Programs& programs);

}  // namespace wf
