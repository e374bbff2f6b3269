/*
 * Writes two shell scripts, pkexec and apt-get, and talks to them only through files in one state
 * directory. The constructor bakes that directory's quoted path into both. Setters leave files
 * that later runs look up, so they take effect if called before the run they are meant for, and
 * readers turn what the scripts recorded back into values.
 */
#include "support/fake_installer.hpp"

#include "support/fake_systemd.hpp"
#include "support/temp_home.hpp"

namespace wf::test {

namespace {

// The call is logged before the exit file is looked at, so a refused prompt still shows in
// pkexec_calls(). With exec, the command's own exit status becomes that of pkexec.
constexpr std::string_view pkexec_body = R"sh(#!/bin/sh
state=@STATE@
echo "$*" >> "$state/pkexec-calls"
[ -f "$state/pkexec.exit" ] && exit "$(cat "$state/pkexec.exit")"
exec "$@"
)sh";

// The empty for loop leaves the last argument in $package. The copy and both modes are taken
// before the hook runs, so they show the package as it was handed over.
constexpr std::string_view apt_body = R"sh(#!/bin/sh
state=@STATE@
count=$(cat "$state/apt.count" 2>/dev/null || echo 0)
count=$((count + 1))
echo "$count" > "$state/apt.count"
printf '%s\n' "$@" > "$state/apt.$count.args"
for package in "$@"; do :; done
cp "$package" "$state/apt.$count.bytes" 2>/dev/null
stat -c %a "$package" > "$state/apt.$count.file-mode" 2>/dev/null
stat -c %a "$(dirname "$package")" > "$state/apt.$count.dir-mode" 2>/dev/null
[ -f "$state/apt.hook" ] && . "$state/apt.hook"
if [ -f "$state/apt.exit" ]; then
  cat "$state/apt.err" >&2
  exit "$(cat "$state/apt.exit")"
fi
exit 0
)sh";

std::string with_state(std::string_view body, const std::filesystem::path& state) {
  std::string out(body);
  out.replace(out.find("@STATE@"), 7, shell_quote(state.string()));
  return out;
}

std::string line_of(const std::filesystem::path& path) {
  auto lines = read_lines(path);
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace

FakeInstaller::FakeInstaller(const std::filesystem::path& bin_dir, std::filesystem::path state_dir)
    : m_state(std::move(state_dir)) {
  std::filesystem::create_directories(m_state);
  m_pkexec = write_script(bin_dir, "pkexec", with_state(pkexec_body, m_state));
  m_apt = write_script(bin_dir, "apt-get", with_state(apt_body, m_state));
}

Programs FakeInstaller::programs() const {
  Programs programs;
  programs.pkexec = m_pkexec.string();
  programs.apt_get = m_apt.string();
  return programs;
}

void FakeInstaller::pkexec_exits(int status) const {
  write_file(m_state / "pkexec.exit", std::to_string(status) + "\n");
}

void FakeInstaller::apt_exits(int status, std::string_view err) const {
  // Written before apt.exit, because the script reads apt.err only once apt.exit exists.
  write_file(m_state / "apt.err", err);
  write_file(m_state / "apt.exit", std::to_string(status) + "\n");
}

// The hook is sourced, so $$ is the apt-get script itself and its caller sees a death by signal.
void FakeInstaller::apt_killed() const { apt_also_runs("kill -KILL $$\n"); }

void FakeInstaller::package_restarts(std::string_view unit) const {
  apt_also_runs("FAKE_SYSTEMCTL_BY_PACKAGE=1 systemctl --user restart " + shell_quote(unit) + "\n");
}

void FakeInstaller::apt_also_runs(std::string_view lines) const {
  write_file(m_state / "apt.hook", read_file(m_state / "apt.hook") + std::string(lines));
}

std::vector<FakeInstaller::AptRun> FakeInstaller::apt_runs() const {
  std::vector<AptRun> runs;
  const std::string count = line_of(m_state / "apt.count");
  // A count of 2 means apt.1.* and apt.2.* were recorded; no count file means no run.
  const int n = count.empty() ? 0 : std::stoi(count);
  for (int i = 1; i <= n; ++i) {
    const std::string prefix = "apt." + std::to_string(i) + ".";
    runs.push_back(AptRun{read_lines(m_state / (prefix + "args")),
                          read_file(m_state / (prefix + "bytes")),
                          line_of(m_state / (prefix + "file-mode")),
                          line_of(m_state / (prefix + "dir-mode"))});
  }
  return runs;
}

std::vector<std::string> FakeInstaller::pkexec_calls() const {
  return read_lines(m_state / "pkexec-calls");
}

}  // namespace wf::test
