#pragma once
// Stand-ins for the privilege prompt and the package manager: a `pkexec` script that runs its
// arguments (or ends as a dismissed prompt, 126, or a prompt no one could answer, 127, would)
// and an `apt-get` script that records what it was given, keeps a copy of the package file as
// it was when it ran, may run the package's own scripts, and exits as told.
//
//   wf::test::FakeInstaller installer(home.bin_dir(), home.root() / "installer");
//   installer.package_restarts("wendlefax-agent.service");   // through the fake systemctl
//   installer.apt_exits(100, "E: Sub-process /usr/bin/dpkg returned an error code (1)");
//   run_package_installer(files, installer.programs());
//   installer.apt_runs().front().args   // {"install", "--yes", "/tmp/.../x.deb"}

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/programs.hpp"

namespace wf::test {

class FakeInstaller {
 public:
  FakeInstaller(const std::filesystem::path& bin_dir, std::filesystem::path state_dir);

  // A program table with the fake pkexec and apt-get (the other programs are the system's).
  Programs programs() const;

  // pkexec exits with this status without running anything.
  void pkexec_exits(int status) const;
  // apt-get writes `err` on standard error and exits with this status.
  void apt_exits(int status, std::string_view err) const;
  // apt-get ends itself by SIGKILL.
  void apt_killed() const;
  // While it installs, the package's scripts restart the unit (FakeSystemd on PATH).
  void package_restarts(std::string_view unit) const;
  // Shell lines apt-get runs while it installs, after the ones given before.
  void apt_also_runs(std::string_view lines) const;

  struct AptRun {
    std::vector<std::string> args;  // the arguments after the program name
    std::string bytes;              // the package file's bytes when apt-get ran
    std::string file_mode;          // its permission bits in octal, e.g. "600"
    std::string dir_mode;           // those of its directory
  };
  std::vector<AptRun> apt_runs() const;
  // pkexec's argument lists, one line each.
  std::vector<std::string> pkexec_calls() const;

 private:
  std::filesystem::path m_state;
  std::filesystem::path m_pkexec;
  std::filesystem::path m_apt;
};

}  // namespace wf::test
