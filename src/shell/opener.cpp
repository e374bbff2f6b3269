#include "shell/opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/task_runtime.hpp"

extern char** environ;

namespace wf::shell {

namespace {

using namespace std::chrono_literals;

constexpr auto opener_grace = 1s;
constexpr auto opener_tick = 25ms;

// Starts the program with its streams on the null device; -1 when it cannot be started.
pid_t spawn_opener(std::vector<std::string>& argv_text) {
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The browser an opener starts may live long after this call; it must not hold on to any
  // socket or file of this application.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Default dispositions and an empty mask, so that what this process blocks or ignores does
  // not leak into the desktop's programs.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, argv_text.front().c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for the opener on a thread of its own and drops how it ended.
void reap_later(pid_t pid) {
  // Without a thread (the runtime logs it) the opener is reaped only when this process ends;
  // the link was still handed over.
  TaskRuntime::shared().spawn_blocking([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
}

}  // namespace

OpenerCommand desktop_opener(const Programs& programs) { return {programs.xdg_open, {}}; }

bool opener_opened(const OpenerCommand& command, std::string_view link) {
  std::vector<std::string> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(command.program);
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  argv.emplace_back(link);
  // A zero byte would cut an argument short and hand over another link than the one given.
  for (const auto& a : argv) {
    if (a.find('\0') != std::string::npos) return false;
  }
  if (command.program.empty()) return false;

  const pid_t pid = spawn_opener(argv);
  if (pid < 0) return false;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() - started >= opener_grace) {
      reap_later(pid);
      return true;
    }
    std::this_thread::sleep_for(opener_tick);
  }
}

}  // namespace wf::shell
