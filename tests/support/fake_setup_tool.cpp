/*
 * Writes one shell script that records its run, sources an optional hook, then prints and exits as
 * its state files say. The run count grows, but arguments and environment are overwritten, so only
 * the last run can be examined. Without any setup the tool prints nothing and exits 0.
 */
#include "support/fake_setup_tool.hpp"

#include "support/fake_systemd.hpp"
#include "support/temp_home.hpp"

namespace wf::test {

namespace {

// The environment is written NUL-separated, so a value holding a line feed cannot be taken
// for another variable.
constexpr std::string_view tool_body = R"sh(#!/bin/sh
state=@STATE@
count=$(cat "$state/count" 2>/dev/null || echo 0)
echo $((count + 1)) > "$state/count"
printf '%s\n' "$0" "$@" > "$state/args"
env -0 > "$state/env"
[ -f "$state/hook" ] && . "$state/hook"
[ -f "$state/out" ] && cat "$state/out"
[ -f "$state/err" ] && cat "$state/err" >&2
exit "$(cat "$state/exit" 2>/dev/null || echo 0)"
)sh";

}  // namespace

FakeSetupTool::FakeSetupTool(const std::filesystem::path& dir, std::string_view name)
    : m_state(dir / (std::string(name) + ".state")) {
  std::filesystem::create_directories(m_state);
  std::string body(tool_body);
  body.replace(body.find("@STATE@"), 7, shell_quote(m_state.string()));
  m_path = write_script(dir, name, body);
}

void FakeSetupTool::prints(std::string_view out) const { write_file(m_state / "out", out); }

void FakeSetupTool::exits(int status, std::string_view err) const {
  write_file(m_state / "exit", std::to_string(status) + "\n");
  write_file(m_state / "err", err);
}

void FakeSetupTool::also_runs(std::string_view lines) const {
  write_file(m_state / "hook", lines);
}

int FakeSetupTool::runs() const {
  auto lines = read_lines(m_state / "count");
  return lines.empty() ? 0 : std::stoi(lines.front());
}

std::vector<std::string> FakeSetupTool::args_seen() const { return read_lines(m_state / "args"); }

std::optional<std::string> FakeSetupTool::env_seen(std::string_view name) const {
  const std::string all = read_file(m_state / "env");
  // The equals sign makes the whole name match: asking for HOME does not find HOME_DIR=/x. A
  // variable set to nothing yields an empty string, not nullopt.
  const std::string prefix = std::string(name) + "=";
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    std::string_view entry(all.data() + start, end - start);
    if (entry.starts_with(prefix)) return std::string(entry.substr(prefix.size()));
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace wf::test
