#pragma once
// A whole program of this build run by a test: started in a process group of its own with the
// test's environment (plus any variables given), its standard output and error written to
// files the test can read while it runs, and the whole group ended when the run goes.
//
//   wf::test::ProgramRun pool(build_dir() / "wendlefax-standin-pool", {"--socket", path});
//   pool.wait_for_output("ready");           // false when it did not come within the limit
//   pool.terminate();                        // SIGTERM, then the exit status
//
// Limits on waits are safety nets against a hung test, not measurements.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wf::test {

// $WF_BUILD_DIR; throws when it is not set.
std::filesystem::path build_dir();

// Whether a process of that id exists (a zombie counts; kill(pid, 0) answers other than ESRCH).
bool process_exists(pid_t pid);

class ProgramRun {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started. `env` adds to or
  // replaces variables of this process's environment for the child only.
  ProgramRun(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {});
  // Kills the whole process group if it still runs, and reaps the program.
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return m_pid; }

  // Everything written so far.
  std::string output() const;
  std::string error_output() const;
  // How often the text occurs in standard output and standard error together.
  std::size_t count(std::string_view text) const;

  // Waits until the text occurs at least `times` times in either stream (or the program
  // ended); true when it did.
  bool wait_for_output(std::string_view text, std::size_t times = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

  // Waits for the program to end; its exit status, -1 for a signal, nothing when it still
  // runs at the limit.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Sends SIGTERM and waits; SIGKILL to the group when it did not end within the limit.
  std::optional<int> terminate(std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool running();

  // When the run goes, its standard output and error are kept in that file (for a person to
  // read after a failing test), rather than going with the run's own directory.
  void keep_output_at(std::filesystem::path file) { m_kept = std::move(file); }

 private:
  pid_t m_pid = -1;
  std::filesystem::path m_dir;
  std::filesystem::path m_kept;
  std::optional<int> m_status;
};

}  // namespace wf::test
