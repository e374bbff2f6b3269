#pragma once
// A stand-in for the agent executable's sub-commands: a small shell script that records what
// it was started with (its arguments, its whole environment, every byte of its standard
// input) into files beside itself, and answers as the test told it (standard output,
// standard error, exit status). Each run overwrites the previous run's records.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wf::test {

class FakeAgentExecutable {
 public:
  // Writes the script and its answer files into dir (created when missing). By default a run
  // prints nothing and exits 0.
  explicit FakeAgentExecutable(std::filesystem::path dir);

  // The script's path, to be handed to the code as the agent executable.
  const std::filesystem::path& path() const { return m_script; }

  // How the following runs answer.
  void answer(int exit_code, const std::string& out, const std::string& err = "");
  // When false the script does not read its standard input at all and exits at once after
  // answering; when true (the default) it reads its input to the end first.
  void read_input(bool read);
  // When true the script prints its answer before it reads its input, so a parent that does
  // not drain the output while writing the input would wait forever.
  void answer_before_reading(bool first);

  // What the last run saw; ran() is false until the script has run once.
  bool ran() const;
  std::vector<std::string> args() const;
  std::map<std::string, std::string> env() const;
  // The environment exactly as recorded (NUL-separated NAME=value entries).
  std::string raw_env() const;
  std::string input() const;
  // Forgets the records of earlier runs.
  void clear_records();

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_script;
};

}  // namespace wf::test
