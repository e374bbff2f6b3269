/*
 * Starts an Xvfb server, learns its display number through a pipe and points the environment at
 * it. The constructor blocks until the server has written its number, and changes the variables
 * only after that, so a failed start leaves them as they were. The destructor restores them, then
 * ends the server and waits for it.
 */
#include "support/xvfb_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace wf::test {

namespace {

// Keeps an unset variable apart from one set to an empty value, so restore can bring back either
// state.
std::optional<std::string> saved(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  // Xvfb picks a free display number and writes it to the descriptor -displayfd names.
  int out[2];
  // Close-on-exec keeps both pipe ends out of the server; the copy made as descriptor 3 lacks the
  // flag and stays open there.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe for Xvfb");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 3);
  // Neither output stream is the test's: a server that outlives a crashed test must not
  // hold the test runner's pipes open.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                        screen.c_str(), "-nolisten",  "tcp", nullptr};
  pid_t pid = -1;
  const int spawned =
      ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
  // The parent's write end is closed next; while it was open, reading from a server that died
  // would never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("Xvfb could not be started");
  }
  m_pid = pid;
  std::string number;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(out[0]);
  // The process did start, and no destructor runs after a constructor throws, so it is ended and
  // reaped here.
  if (number.empty()) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    throw std::runtime_error("Xvfb named no display");
  }
  m_name = ":" + number;
  m_saved_display = saved("DISPLAY");
  m_saved_wayland = saved("WAYLAND_DISPLAY");
  ::setenv("DISPLAY", m_name.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
}

XvfbDisplay::~XvfbDisplay() {
  restore("DISPLAY", m_saved_display);
  restore("WAYLAND_DISPLAY", m_saved_wayland);
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
}

}  // namespace wf::test
