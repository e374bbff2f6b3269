/*
 * Runs the built wendlefax-invoke program as a child and talks to it line by line over pipes, with
 * its error output going to a temporary file. InvokeProcess is the interactive form: send() and
 * next_line() may alternate, and close_input() tells the child that no more is coming.
 * run_invoke() builds on it for a whole run, feeding the input from a second thread while it
 * collects the output. Members such as m_status and m_in record what is already finished, so that
 * cleanup can be repeated.
 */
#include "support/invoke_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/temp_home.hpp"

extern char** environ;

namespace wf::test {

namespace {

// Reports the current errno, so it must be called before anything else can change that value.
[[noreturn]] void fail_invoke_setup(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::filesystem::path invoke_tool_path() {
  const char* build = std::getenv("WF_BUILD_DIR");
  if (build == nullptr || *build == '\0') throw std::runtime_error("WF_BUILD_DIR is not set");
  return std::filesystem::path(build) / "wendlefax-invoke";
}

InvokeProcess::InvokeProcess(const std::vector<std::string>& args) {
  // A write to a process that has already ended must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  // Close-on-exec keeps the child from inheriting the write end of its own input. If it did,
  // closing the input on this side would not give it an end of file.
  if (::pipe2(in, O_CLOEXEC) != 0) fail_invoke_setup("pipe");
  if (::pipe2(out, O_CLOEXEC) != 0) fail_invoke_setup("pipe");
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wf-invoke-err-XXXXXX";
  // Errors go to a file because nobody drains them while the child runs; a pipe could fill up and
  // stall it.
  int err = ::mkstemp(pattern.data());
  if (err < 0) fail_invoke_setup("mkstemp");
  m_err_file = pattern;

  const std::string program = invoke_tool_path().string();
  // The array only points into program and args, which both stay alive until the spawn call has
  // returned.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err);
  m_in = in[1];
  m_out = out[0];
  // posix_spawn returns its error code instead of setting errno, so the code is copied there for
  // fail_invoke_setup().
  if (rc != 0) {
    errno = rc;
    fail_invoke_setup("posix_spawn " + program);
  }
}

// A child that has not been waited for is killed first, so the wait cannot hang on one that is
// still running.
InvokeProcess::~InvokeProcess() {
  if (!m_status) {
    kill();
    wait();
  }
  close_input();
  if (m_out >= 0) ::close(m_out);
  std::error_code ec;
  std::filesystem::remove(m_err_file, ec);
}

void InvokeProcess::send(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  // A pipe may take only part of the text, so the loop goes on with what is left. A closed input
  // or a failed write drops the remainder silently.
  while (!rest.empty() && m_in >= 0) {
    ssize_t n = ::write(m_in, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void InvokeProcess::close_input() {
  if (m_in >= 0) ::close(m_in);
  // The -1 makes a second call harmless and turns later sends into no-ops.
  m_in = -1;
}

std::optional<std::string> InvokeProcess::next_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Buffered text is looked at before the end flag and the clock, so lines that arrived together
    // are all delivered. A buffer of "a\nb" yields "a" and keeps "b" until its newline comes.
    auto newline = m_buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = m_buffer.substr(0, newline);
      m_buffer.erase(0, newline + 1);
      return line;
    }
    if (m_out_ended) return std::nullopt;
    // Recomputed each round, so partial reads and interruptions do not extend the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{m_out, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(m_out, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Goes round once more instead of returning, and the checks at the top then decide.
      m_out_ended = true;
      continue;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> InvokeProcess::rest(std::chrono::milliseconds limit) {
  std::vector<std::string> lines;
  // One deadline covers all lines together, so a child that keeps printing cannot hold the caller
  // past the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    auto line = next_line(left);
    if (!line) break;
    lines.push_back(std::move(*line));
  }
  return lines;
}

int InvokeProcess::wait() {
  if (m_status) return *m_status;
  int raw = 0;
  while (::waitpid(m_pid, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // The status is kept because a child can be reaped only once. An exit code of 3 gives 3, while
  // death by a signal gives -1.
  m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return *m_status;
}

void InvokeProcess::kill() {
  // Once the child is reaped its pid may belong to another process, so no signal is sent after
  // that.
  if (!m_status && m_pid > 0) ::kill(m_pid, SIGKILL);
}

std::string InvokeProcess::error_output() const {
  return read_file(m_err_file);
}

InvokeRun run_invoke(const std::vector<std::string>& args, std::string_view input) {
  InvokeProcess process(args);
  // Written from a thread of its own: a process that answers while it still reads could
  // otherwise fill its output pipe while this side is still writing.
  std::thread writer([&process, text = std::string(input)]() mutable {
    if (!text.empty()) {
      // send() adds a newline of its own, so one at the end is taken off: "a\nb\n" still reaches
      // the child as exactly two lines.
      if (text.back() == '\n') text.pop_back();
      process.send(text);
    }
    process.close_input();
  });
  InvokeRun run;
  run.lines = process.rest();
  // Output that has not ended means the time limit ran out. Killing the child breaks the input
  // pipe, which frees a writer stuck in a full one and lets the join return.
  if (!process.output_ended()) process.kill();
  writer.join();
  run.status = process.wait();
  // Read after the wait, when the child has written all it is going to write.
  run.err = process.error_output();
  return run;
}

}  // namespace wf::test
