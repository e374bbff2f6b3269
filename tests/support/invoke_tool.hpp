#pragma once
// Running the wendlefax-invoke program of this build ($WF_BUILD_DIR/wendlefax-invoke) from a
// test: either to the end (run_invoke) or as a live script session whose standard input the
// test writes line by line and whose answers it reads as they arrive (InvokeProcess). The
// child inherits this process's environment, so a TempHome's TMPDIR reaches it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wf::test {

std::filesystem::path invoke_tool_path();

class InvokeProcess {
 public:
  // Starts wendlefax-invoke with the arguments; fails the test's setup by throwing when it
  // cannot be started.
  explicit InvokeProcess(const std::vector<std::string>& args);
  // Kills the process if it still runs, and reaps it.
  ~InvokeProcess();
  InvokeProcess(const InvokeProcess&) = delete;
  InvokeProcess& operator=(const InvokeProcess&) = delete;

  // Writes one line (a newline is added) to the process's standard input.
  void send(std::string_view line);
  void close_input();

  // The next line of standard output without its newline; nothing at the end of the output
  // or when no line came within the limit (a safety net against a hung test, not a measure).
  std::optional<std::string> next_line(std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Every remaining line up to the end of the output.
  std::vector<std::string> rest(std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Waits for the process and answers its exit status (-1 when a signal ended it).
  int wait();
  void kill();

  // Everything the process wrote on standard error; complete once it has ended.
  std::string error_output() const;
  pid_t pid() const { return m_pid; }
  bool output_ended() const { return m_out_ended; }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::filesystem::path m_err_file;
  std::string m_buffer;
  bool m_out_ended = false;
  std::optional<int> m_status;
};

struct InvokeRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

// Runs wendlefax-invoke with the arguments and the given standard input, to the end.
InvokeRun run_invoke(const std::vector<std::string>& args, std::string_view input = {});

}  // namespace wf::test
