#pragma once
// A private home for one test: a fresh temporary directory with HOME, XDG_DATA_HOME,
// XDG_RUNTIME_DIR (mode 0700) and TMPDIR pointing inside it, and helpers to write files and
// fake programs there. Everything it changes in the environment comes back on destruction,
// and the directory is removed.
//
//   wf::test::TempHome home;
//   home.root();                 // the temporary directory itself
//   home.home();                 // $HOME          (root/home, created)
//   home.data_dir();             // $XDG_DATA_HOME (root/data, created)
//   home.personal_dir();         // data_dir()/wendlefax, the application's personal
//                                //   directory (not created)
//   home.runtime_dir();          // $XDG_RUNTIME_DIR (root/run, created, mode 0700)
//   home.tmp_dir();              // $TMPDIR        (root/tmp, created)
//   home.bin_dir();              // root/bin, where write_script puts fake programs
//   home.write_script("id", "echo 1000\n");   // root/bin/id, executable; returns its path
//   home.set_env("ZELPH_X", "v");             // restored when home goes away
//   home.unset_env("HOME");
//   home.prepend_path(home.bin_dir());        // PATH, restored as well
//
// One TempHome at a time per test; the environment is process-wide, so suites that use it
// must not run tests on several threads at once.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace wf::test {

// Sets and unsets environment variables and puts every one it touched back as it was.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> m_saved;
};

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return m_root; }
  std::filesystem::path home() const { return m_root / "home"; }
  std::filesystem::path data_dir() const { return m_root / "data"; }
  std::filesystem::path personal_dir() const { return data_dir() / "wendlefax"; }
  std::filesystem::path runtime_dir() const { return m_root / "run"; }
  std::filesystem::path tmp_dir() const { return m_root / "tmp"; }
  std::filesystem::path bin_dir() const { return m_root / "bin"; }

  // Writes an executable shell script bin_dir()/name and returns its path. A body that does
  // not begin with "#!" is run by /bin/sh.
  std::filesystem::path write_script(std::string_view name, std::string_view body) const;

  void set_env(const std::string& name, const std::string& value) { m_env.set(name, value); }
  void unset_env(const std::string& name) { m_env.unset(name); }
  // Puts a directory in front of PATH, so a fake program there wins over the system's.
  void prepend_path(const std::filesystem::path& dir);

 private:
  std::filesystem::path m_root;
  ScopedEnv m_env;
};

// Writes an executable shell script dir/name (created with mode 0755, replacing any file of
// that name) and returns its path. A body that does not begin with "#!" is run by /bin/sh.
std::filesystem::path write_script(const std::filesystem::path& dir, std::string_view name,
                                   std::string_view body);

// Writes a file whole (created or truncated), with the given mode when it is created.
void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The permission bits of a path (symbolic links not followed).
unsigned mode_of(const std::filesystem::path& path);

}  // namespace wf::test
