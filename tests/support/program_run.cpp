/*
 * Forks a program into a process group of its own with its output going to two files, and follows
 * it by polling those files and its exit state. m_status ties the methods together: it stays empty
 * until wait() or running() has reaped the program, and from then on the stored status is answered
 * without asking the system again. The destructor ends what is left of the group and then removes
 * the run's directory.
 */
#include "support/program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace wf::test {

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  // The search resumes after each hit, so hits do not overlap: "aa" occurs twice in "aaaa".
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

}  // namespace

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

fs::path build_dir() {
  const char* dir = std::getenv("WF_BUILD_DIR");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("WF_BUILD_DIR is not set");
  return dir;
}

ProgramRun::ProgramRun(const fs::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  char dir_template[] = "/tmp/wf-run-XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) throw std::runtime_error("no directory for the run");
  m_dir = dir_template;

  // Everything the child needs is prepared before fork: after it only system calls are made.
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of words, which must not change or grow from here to
  // execve.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // Keyed by name, so that a variable from env replaces the inherited one instead of appearing
  // twice.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string out = (m_dir / "out").string();
  const std::string err = (m_dir / "err").string();
  const pid_t parent = ::getpid();
  m_pid = ::fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  // Child and parent both call setpgid, so the group is there before either goes on, whichever
  // runs first.
  if (m_pid == 0) {
    ::setpgid(0, 0);
    // A test program that dies (a crash, a failed assertion's exit) takes the program along.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; had it died earlier, the child
    // would have a new parent by now and must leave by itself.
    if (::getppid() != parent) _exit(125);
    int in_fd = ::open("/dev/null", O_RDONLY);
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed; the constructor does not learn of it, and the test sees
    // exit status 127.
    _exit(127);
  }
  ::setpgid(m_pid, m_pid);
}

ProgramRun::~ProgramRun() {
  if (!m_status && m_pid > 0) {
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  } else if (m_pid > 0) {
    // Helpers the program started in its group may outlive it.
    ::kill(-m_pid, SIGKILL);
  }
  std::error_code ignored;
  // Copied out before m_dir goes, since output() and error_output() read from there.
  if (!m_kept.empty()) {
    fs::create_directories(m_kept.parent_path(), ignored);
    std::ofstream(m_kept) << "== standard output ==\n"
                          << output() << "\n== standard error ==\n"
                          << error_output();
  }
  fs::remove_all(m_dir, ignored);
}

std::string ProgramRun::output() const { return read_all(m_dir / "out"); }
std::string ProgramRun::error_output() const { return read_all(m_dir / "err"); }

std::size_t ProgramRun::count(std::string_view text) const {
  return occurrences(output(), text) + occurrences(error_output(), text);
}

bool ProgramRun::wait_for_output(std::string_view text, std::size_t times,
                                 std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (count(text) >= times) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A program that ended writes nothing more.
    siginfo_t info{};
    // WNOWAIT leaves the ended program unreaped, so that wait() can still collect its status. With
    // WNOHANG, waitid also returns 0 while the program runs, which is why si_pid is checked. The
    // text is counted again because it may have arrived between the first count and the end.
    if (m_status ||
        (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == m_pid)) {
      return count(text) >= times;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<int> ProgramRun::wait(std::chrono::milliseconds limit) {
  if (m_status) return m_status;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return m_status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<int> ProgramRun::terminate(std::chrono::milliseconds limit) {
  if (m_status) return m_status;
  ::kill(m_pid, SIGTERM);
  // A program that SIGTERM itself ends gives -1 here; an empty answer from terminate() means the
  // limit passed and the group was sent SIGKILL.
  if (auto status = wait(limit)) return status;
  ::kill(-m_pid, SIGKILL);
  wait(std::chrono::seconds(10));
  return std::nullopt;
}

// Asking also reaps: a program found ended has its status stored, and a later wait() answers from
// m_status.
bool ProgramRun::running() {
  if (m_status) return false;
  int status = 0;
  pid_t done = ::waitpid(m_pid, &status, WNOHANG);
  if (done == m_pid) {
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  return true;
}

}  // namespace wf::test
