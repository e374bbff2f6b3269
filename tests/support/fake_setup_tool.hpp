#pragma once
// A stand-in for the activation and deactivation tools: a shell script that records how it
// was run (its arguments and its whole environment), may run a few lines of the test's own,
// prints what it was told on standard output and standard error, and exits as told.
//
//   wf::test::FakeSetupTool activate(home.bin_dir(), "Activate-Wendlefax.sh");
//   activate.prints(R"({"status":"ok","trayAutostart":true})");
//   ... the code under test runs /bin/sh <activate.path()> ...
//   activate.runs();                         // 1
//   activate.env_seen("ZELPH_LAN_ENABLED");  // "1", or nothing when it was unset

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wf::test {

class FakeSetupTool {
 public:
  FakeSetupTool(const std::filesystem::path& dir, std::string_view name);

  const std::filesystem::path& path() const { return m_path; }

  void prints(std::string_view out) const;
  void exits(int status, std::string_view err = {}) const;
  // Shell lines run before the tool prints and exits.
  void also_runs(std::string_view lines) const;

  int runs() const;
  // The arguments of the last run, $0 first.
  std::vector<std::string> args_seen() const;
  // A variable's value in the last run's environment, or nothing when it was unset.
  std::optional<std::string> env_seen(std::string_view name) const;

 private:
  std::filesystem::path m_path;
  std::filesystem::path m_state;
};

}  // namespace wf::test
