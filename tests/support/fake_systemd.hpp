#pragma once
// A stand-in for the person's systemd user instance, as far as `systemctl --user` is asked
// about and told to act on user units: a `systemctl` script in a bin directory whose unit
// states live in files, so that a stop, start or restart changes what the next `show` says
// and every start or restart gives the unit a new invocation identifier.
//
//   wf::test::FakeSystemd systemd(home.bin_dir(), home.root() / "systemd");
//   home.prepend_path(home.bin_dir());                  // found on PATH like the real one
//   systemd.set_unit("wendlefax-agent.service", true, "inv-agent-0");
//   systemd.fail_action("wendlefax-hub.service", "start", "Unit is masked.");
//   ... code under test runs systemctl ...
//   systemd.actions();   // {"restart wendlefax-agent.service", ...} (show calls left out)
//
// A call made with FAKE_SYSTEMCTL_BY_PACKAGE=1 in its environment acts the same but is logged
// apart (package_actions()): that is how a fake package's scripts restart units themselves.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wf::test {

class FakeSystemd {
 public:
  FakeSystemd(const std::filesystem::path& bin_dir, std::filesystem::path state_dir);

  // Sets a unit's ActiveState ("active" when true, else "inactive") and InvocationID.
  void set_unit(std::string_view unit, bool active, std::string_view invocation) const;
  // Makes `show` of the unit fail (exit status 1), as for a user bus that cannot be reached.
  void fail_show(std::string_view unit) const;
  // Makes the action on the unit exit 1 with this standard error (empty allowed).
  void fail_action(std::string_view unit, std::string_view action, std::string_view err) const;

  // Makes the action on the unit wait, once logged in actions(), until release_action.
  void hold_action(std::string_view unit, std::string_view action) const;
  void release_action(std::string_view unit, std::string_view action) const;

  bool active(std::string_view unit) const;
  std::string invocation(std::string_view unit) const;

  // The stop/start/restart calls of the code under test, "<action> <unit>", in order.
  std::vector<std::string> actions() const;
  // The same of the fake package's own scripts.
  std::vector<std::string> package_actions() const;
  // Every call's arguments, "show" included, one line each.
  std::vector<std::string> calls() const;

  const std::filesystem::path& program() const { return m_program; }

 private:
  std::filesystem::path m_state;
  std::filesystem::path m_program;
};

// Single-quotes a text for a shell script.
std::string shell_quote(std::string_view text);

// The lines of a file, without their line feeds; none when it cannot be read.
std::vector<std::string> read_lines(const std::filesystem::path& path);

}  // namespace wf::test
