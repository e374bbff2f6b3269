#pragma once
// Handing a web link to the desktop so that the person's browser opens it. The opener program
// is run on the link and given about a second: an opener that hands the link on and exits 0
// took it; one that fails did not; one that is still running (it stays in the foreground with
// the browser) is taken to have opened it, and a thread of its own waits for it from then on,
// so no opened program is ever left unreaped.

#include <string>
#include <string_view>
#include <vector>

#include "core/programs.hpp"

namespace wf::shell {

// The program to run, with any arguments of its own; the link is appended as the last one.
struct OpenerCommand {
  std::string program;
  std::vector<std::string> args;
};

// The desktop's opener: the table's xdg-open with no arguments of its own.
OpenerCommand desktop_opener(const Programs& programs = Programs::system());

// Runs the opener on the link, its standard streams on the null device, in this process's
// environment and working directory, and answers within about a second and 25 ms whether the
// link was taken. A program that cannot be started answers false at once.
bool opener_opened(const OpenerCommand& command, std::string_view link);

}  // namespace wf::shell
