#pragma once
// Installing the package the agent daemon downloaded and verified into its staging directory:
// the daemon is asked where the package is, the file is checked again here (absolute, a
// regular .deb directly inside the daemon's own staging directory, hashing to what the daemon
// recorded), and the installer is run on it. One install at a time per process; while one runs
// PACKAGE_INSTALL_IN_FLIGHT is set and the application will not quit.
//
// The privileged installer is never pointed at the staged file itself. Anyone who can write
// the staging directory could swap the file between our digest check and the moment the
// installer (running as root) opens it. Instead the staged bytes are streamed once into a
// private copy (a fresh directory of this user, the file created new with mode 0600) while
// they are hashed, and it is that copy, whose bytes are exactly the hashed ones, that the
// installer receives. The copy is removed when the install ends; the staged file is left
// where the daemon put it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/programs.hpp"
#include "core/result.hpp"

namespace wf::shell {

inline constexpr std::string_view package_install_busy =
    "package_update_install_busy: an install is already running on this machine; wait for it "
    "to finish";
inline constexpr std::string_view package_nothing_staged =
    "package_update_nothing_staged: nothing is downloaded and verified yet";

// The daemon's staging directory for the agent state path given: its parent directory joined
// with package-update/staging; nothing when the state path is empty or the root.
std::optional<std::filesystem::path> package_staging_directory(const std::filesystem::path& state);

// A private directory with one copy of a staged package in it; both go when the value does.
class PackageCopy {
 public:
  explicit PackageCopy(std::filesystem::path dir) : m_dir(std::move(dir)) {}
  PackageCopy(PackageCopy&& other) noexcept;
  PackageCopy& operator=(PackageCopy&&) = delete;
  PackageCopy(const PackageCopy&) = delete;
  PackageCopy& operator=(const PackageCopy&) = delete;
  ~PackageCopy();

  // The file made in the directory, removed with it.
  void hold(std::filesystem::path file) { m_file = std::move(file); }
  const std::filesystem::path& file() const { return m_file; }

 private:
  std::filesystem::path m_dir;
  std::filesystem::path m_file;
};

struct HashedCopy {
  PackageCopy copy;
  std::string sha256;  // 64 lower-case hexadecimal digits of the copied bytes
};

// Streams the staged file (opened without following a symbolic link, and only when it is a
// regular file) into a new private copy under `temp_base`, hashing the bytes on the way.
// Refusals are the install's own texts.
Result<HashedCopy> copy_and_hash(const std::filesystem::path& staged,
                                 const std::filesystem::path& temp_base);

// The whole blocking work of one install: takes PACKAGE_INSTALL_IN_FLIGHT, asks the daemon for
// its status, checks the staged package and runs the installer on the checked copy. Gives the
// installer's answer or the first refusal; the flag is cleared on every way out except the
// busy refusal, where it belongs to the install that runs.
Result<json::Value> package_update_install(const Programs& programs);

}  // namespace wf::shell
