/*
 * Steers a shell script through files in its directory: the answer.* files tell a run what to do,
 * the run.* files hold what it saw. The setters only write or remove answer files, so they change
 * later runs without rewriting the script. The readers open the run files afresh on each call.
 */
#include "support/fake_agent_executable.hpp"

#include "support/temp_home.hpp"

namespace wf::test {

namespace fs = std::filesystem;

namespace {

// Each NUL ends an entry, so "a\0b\0" gives two entries with no empty one after them; a last entry
// without its NUL is still taken.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    out.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The shell has no escape inside single quotes, so a quote closes the text, adds an escaped quote
// and reopens it: it's becomes 'it'\''s'.
std::string single_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

FakeAgentExecutable::FakeAgentExecutable(fs::path dir) : m_dir(std::move(dir)) {
  fs::create_directories(m_dir);
  answer(0, "");
  read_input(true);
  answer_before_reading(false);
  std::string d = single_quoted(m_dir.string());
  // run.input is emptied at the start so that a run that skips reading does not show the previous
  // run's input.
  std::string script =
      "#!/bin/sh\n"
      "d=" +
      d +
      "\n"
      "printf '%s\\0' \"$@\" > \"$d/run.args\"\n"
      "env -0 > \"$d/run.env\"\n"
      ": > \"$d/run.input\"\n"
      "answer() { cat \"$d/answer.out\"; cat \"$d/answer.err\" >&2; }\n"
      "if [ -e \"$d/answer.first\" ]; then answer; fi\n"
      "if [ -e \"$d/answer.read\" ]; then cat > \"$d/run.input\"; fi\n"
      "if [ ! -e \"$d/answer.first\" ]; then answer; fi\n"
      "exit \"$(cat \"$d/answer.code\")\"\n";
  m_script = write_script(m_dir, "wendlefax-agent", script);
}

void FakeAgentExecutable::answer(int exit_code, const std::string& out, const std::string& err) {
  write_file(m_dir / "answer.out", out);
  write_file(m_dir / "answer.err", err);
  write_file(m_dir / "answer.code", std::to_string(exit_code));
}

// The file's presence is the switch; removing one that is already gone is no error.
void FakeAgentExecutable::read_input(bool read) {
  if (read)
    write_file(m_dir / "answer.read", "");
  else
    fs::remove(m_dir / "answer.read");
}

void FakeAgentExecutable::answer_before_reading(bool first) {
  if (first)
    write_file(m_dir / "answer.first", "");
  else
    fs::remove(m_dir / "answer.first");
}

bool FakeAgentExecutable::ran() const { return fs::exists(m_dir / "run.args"); }

std::vector<std::string> FakeAgentExecutable::args() const {
  return split_nul(read_file(m_dir / "run.args"));
}

std::map<std::string, std::string> FakeAgentExecutable::env() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : split_nul(raw_env())) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // Split at the first equals sign: A=b=c gives "b=c".
    out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

std::string FakeAgentExecutable::raw_env() const { return read_file(m_dir / "run.env"); }

std::string FakeAgentExecutable::input() const { return read_file(m_dir / "run.input"); }

void FakeAgentExecutable::clear_records() {
  for (const char* name : {"run.args", "run.env", "run.input"}) fs::remove(m_dir / name);
}

}  // namespace wf::test
