/*
 * Builds three recording shell scripts from one template and reads their records back. Each
 * program has a state directory holding its answer, an optional hook and one numbered directory
 * per run, while all three append to a common journal. A script records its run first, then
 * sources the hook, then prints its output and exits, so both hook and answer can be changed
 * between runs without rewriting the script.
 */
#include "support/fake_membership_programs.hpp"

#include <fstream>

namespace wf::test {

namespace fs = std::filesystem;

namespace {

using Program = FakeMembershipPrograms::Program;

// Closes the quote, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string sh_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The name serves twice: as the stem of the state directory and as the first word of the program's
// journal lines.
const char* name_of(Program program) {
  switch (program) {
    case Program::agent:
      return "agent";
    case Program::activate:
      return "activate";
    case Program::deactivate:
      return "deactivate";
  }
  return "?";
}

const char* file_of(Program program) {
  switch (program) {
    case Program::agent:
      return "wendlefax-agent";
    case Program::activate:
      return "Activate-Wendlefax.sh";
    case Program::deactivate:
      return "Deactivate-Wendlefax.sh";
  }
  return "?";
}

// Every run gets a directory of its own, numbered from 1. The environment and the arguments are
// written NUL-separated, so a value holding a line feed cannot pass for another entry.
constexpr std::string_view script_body = R"sh(#!/bin/sh
d=@STATE@
j=@JOURNAL@
n=$(( $(cat "$d/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$d/count"
r="$d/run-$n"
mkdir -p "$r"
printf '%s' "$0" > "$r/zero"
: > "$r/args"
for a in "$@"; do printf '%s\0' "$a" >> "$r/args"; done
env -0 > "$r/env"
readlink "/proc/$$/fd/0" > "$r/stdin-source" 2>/dev/null
cat > "$r/input"
{ printf '%s' @NAME@; for a in "$@"; do printf ' %s' "$a"; done; echo; } >> "$j"
[ -f "$d/hook" ] && . "$d/hook"
cat "$d/out"
cat "$d/err" >&2
exit "$(cat "$d/code")"
)sh";

// Each mark is replaced once, at its first occurrence, so the template may hold each only once. A
// mark missing from it would make replace() throw std::out_of_range.
std::string script_for(const fs::path& state, const fs::path& journal, const char* name) {
  std::string body(script_body);
  for (auto [mark, value] :
       {std::pair<std::string_view, std::string>{"@STATE@", sh_quoted(state.string())},
        {"@JOURNAL@", sh_quoted(journal.string())},
        {"@NAME@", sh_quoted(name)}}) {
    body.replace(body.find(mark), mark.size(), value);
  }
  return body;
}

// The separator ends an entry rather than standing between two, so a final one adds nothing, while
// empty entries inside are kept: a, NUL, NUL, b, NUL gives "a", "" and "b". That way an empty
// argument survives the round trip.
std::vector<std::string> split(const std::string& bytes, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find(separator, start);
    if (end == std::string::npos) end = bytes.size();
    out.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

FakeMembershipPrograms::FakeMembershipPrograms(TempHome& home)
    : m_dir(home.root() / "membership-programs") {
  fs::create_directories(m_dir);
  write_file(m_dir / "journal", "");
  for (Program program : {Program::agent, Program::activate, Program::deactivate}) {
    fs::create_directories(state(program));
    const std::string body = script_for(state(program), m_dir / "journal", name_of(program));
    if (program == Program::agent) {
      write_script(m_dir, file_of(program), body);
    } else {
      // Mode 0644 has no executable bit, so starting the file directly fails and only handing it
      // to /bin/sh works.
      write_file(path(program), body, 0644);
    }
  }
  // The script reads out, err and code without checking that they exist, so each program needs an
  // answer before its first run.
  answer(Program::agent, 0, R"({"status":"left"})");
  answer(Program::activate, 0, R"({"status":"activated"})");
  answer(Program::deactivate, 0, R"({"status":"deactivated"})");
  home.set_env("ZELPH_TRAY_AGENT_EXECUTABLE", path(Program::agent).string());
  home.set_env("ZELPH_TRAY_ACTIVATE_TOOL", path(Program::activate).string());
  home.set_env("ZELPH_TRAY_DEACTIVATE_TOOL", path(Program::deactivate).string());
}

fs::path FakeMembershipPrograms::state(Program program) const {
  return m_dir / (std::string(name_of(program)) + ".state");
}

fs::path FakeMembershipPrograms::path(Program program) const { return m_dir / file_of(program); }

void FakeMembershipPrograms::answer(Program program, int exit_code, std::string_view out,
                                    std::string_view err) const {
  // All three files are rewritten, so nothing of an earlier answer remains; leaving out err clears
  // the old error text.
  write_file(state(program) / "out", out);
  write_file(state(program) / "err", err);
  write_file(state(program) / "code", std::to_string(exit_code) + "\n");
}

void FakeMembershipPrograms::also_runs(Program program, std::string_view lines) const {
  // Replaces any earlier hook. The lines are sourced, so they can use the script's variables, such
  // as $r for the run's directory, and an exit in them ends the program before it answers.
  write_file(state(program) / "hook", lines);
}

std::vector<FakeMembershipPrograms::Run> FakeMembershipPrograms::runs(Program program) const {
  std::vector<Run> out;
  for (int n = 1;; ++n) {
    const fs::path dir = state(program) / ("run-" + std::to_string(n));
    // Runs are numbered without gaps, so the first missing directory ends the list. The script
    // makes the directory before filling it, so a run still in progress is listed with partial
    // records.
    if (!fs::exists(dir)) break;
    Run run;
    run.zero = read_file(dir / "zero");
    run.args = split(read_file(dir / "args"), '\0');
    for (const auto& entry : split(read_file(dir / "env"), '\0')) {
      // Cuts at the first equals sign only: A=b=c is stored as A with the value b=c.
      auto eq = entry.find('=');
      if (eq != std::string::npos) run.env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    run.input = read_file(dir / "input");
    run.stdin_source = read_file(dir / "stdin-source");
    // readlink ends its output with a line feed, which would spoil a comparison with /dev/null.
    while (!run.stdin_source.empty() && run.stdin_source.back() == '\n')
      run.stdin_source.pop_back();
    out.push_back(std::move(run));
  }
  return out;
}

void FakeMembershipPrograms::note(std::string_view line) const {
  // Append mode matches the scripts' >>, and the stream closes on return, so the note is in the
  // file before a program started afterwards adds its line.
  std::ofstream journal(m_dir / "journal", std::ios::app);
  journal << line << '\n';
}

std::vector<std::string> FakeMembershipPrograms::journal() const {
  return split(read_file(m_dir / "journal"), '\n');
}

std::string env_or_unset(const std::map<std::string, std::string>& env, const std::string& name) {
  auto it = env.find(name);
  return it == env.end() ? std::string("(unset)") : it->second;
}

}  // namespace wf::test
