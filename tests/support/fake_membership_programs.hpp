#pragma once
// Stand-ins for the three programs a membership's ceremonies run: the agent executable (its `leave`
// and `join` sub-commands), the activation tool and the deactivation tool. Each is a small shell
// script that keeps a record of every run (its $0, its arguments, its whole environment, what its
// standard input was and every byte read from it), appends one line to a journal the three share,
// and answers as the test told it.
//
//   wf::test::TempHome home;
//   wf::test::FakeMembershipPrograms programs(home);   // the ZELPH_TRAY_* paths point here
//   programs.answer(Program::deactivate, 1, "", "the unit is masked\n");
//   ... the code under test runs them ...
//   programs.runs(Program::agent).back().args          // {"leave"}
//   programs.journal()                   // {"deactivate --membership guest-1"}
//
// The tools are written without the executable bit, as a package may ship them: they only run when
// started through /bin/sh. A test may add its own lines to the journal (a fake daemon's observer,
// say) with note(), so the order of daemon requests and program runs can be read from one place.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_home.hpp"

namespace wf::test {

class FakeMembershipPrograms {
 public:
  enum class Program { agent, activate, deactivate };

  // Writes the three programs under home.root()/membership-programs and points
  // ZELPH_TRAY_AGENT_EXECUTABLE, ZELPH_TRAY_ACTIVATE_TOOL and ZELPH_TRAY_DEACTIVATE_TOOL at them
  // (the home puts the variables back). By default each prints a small JSON receipt ({"status":
  // "left"}, {"status": "activated"}, {"status": "deactivated"}) and exits 0.
  explicit FakeMembershipPrograms(TempHome& home);

  std::filesystem::path path(Program program) const;

  // How the following runs of the program answer.
  void answer(Program program, int exit_code, std::string_view out,
              std::string_view err = {}) const;
  // Shell lines the program runs after it has recorded the run and before it answers.
  void also_runs(Program program, std::string_view lines) const;

  struct Run {
    std::string zero;                        // $0 as the program saw it
    std::vector<std::string> args;           // the arguments after $0
    std::map<std::string, std::string> env;  // the whole environment
    std::string input;                       // every byte read from standard input
    std::string stdin_source;                // what standard input was (e.g. /dev/null)
  };
  // Every run of the program so far, oldest first.
  std::vector<Run> runs(Program program) const;

  // Appends a line of the test's own to the journal.
  void note(std::string_view line) const;
  // The journal's lines: each program run as its name ("agent", "activate", "deactivate") followed
  // by its arguments, and every note, in the order they happened.
  std::vector<std::string> journal() const;

 private:
  std::filesystem::path state(Program program) const;

  std::filesystem::path m_dir;
};

// The value of a variable in a recorded environment, or "(unset)".
std::string env_or_unset(const std::map<std::string, std::string>& env, const std::string& name);

}  // namespace wf::test
