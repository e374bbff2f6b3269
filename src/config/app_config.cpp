#include "config/app_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/child_process.hpp"
#include "core/io_error.hpp"
#include "core/personal_directory.hpp"
#include "core/private_file.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8_text.hpp"

namespace wf::app_config {
namespace {

namespace fs = std::filesystem;
using wf::personal_support_directory;

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

bool directory_exists(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates a directory and its missing parents, each with mode 0700, and answers the error
// number of the step that failed (0 when the directory is there). A directory that appears
// meanwhile, made by another writer, counts as made.
int create_directory_tree(const fs::path& path) {
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), 0700) == 0) return 0;
  int error = errno;
  if (error != ENOENT) return directory_exists(path) ? 0 : error;
  const fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return error;
  if (const int parent_error = create_directory_tree(parent)) return parent_error;
  if (::mkdir(path.c_str(), 0700) == 0) return 0;
  error = errno;
  return directory_exists(path) ? 0 : error;
}

// An environment variable that is set and valid UTF-8, even when empty.
std::optional<std::string> variable_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The environment's value, else the file's key; nothing when neither names one.
std::optional<std::string> configured(const char* variable,
                                      std::optional<std::string> AppConfig::*key) {
  if (auto value = variable_text(variable)) return value;
  if (auto config = load_app_config(); config && (*config).*key) return *((*config).*key);
  return std::nullopt;
}

// The file's bytes when it is a regular file of at most max_bytes, judged by what is open:
// what is looked at is what is read. Opened without waiting, so that a pipe put in the file's
// place cannot hold the reader (the main thread, for the commands that read the settings).
std::optional<std::string> read_bounded(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::nullopt;
  // A file that grew past the bound after its size was checked is refused all the same.
  auto text = read_up_to(fd.get(), max_bytes + 1);
  if (!text || text->size() > max_bytes) return std::nullopt;
  return std::move(*text);
}

}  // namespace

Result<fs::path> ensure_personal_directories() {
  const auto dir = personal_support_directory();
  if (!dir) return fail("the home is not set; the personal directories cannot be derived");
  for (const fs::path& path : {*dir, *dir / "config", *dir / "state"}) {
    if (directory_exists(path)) continue;
    if (const int error = create_directory_tree(path)) {
      return fail("could not create " + path_text(path) + ": " + io_error_text(error));
    }
  }
  return *dir;
}

std::optional<AppConfig> load_app_config() {
  const auto dir = personal_support_directory();
  if (!dir) return std::nullopt;
  const fs::path file = *dir / "config" / "app.json";
  const auto text = read_bounded(file);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  // The file holds one object; the record's array form is not a configuration file.
  if (!value || !value->is_object()) return std::nullopt;
  auto config = rec::decode<AppConfig>(*value);
  if (!config || config->schemaVersion != schema) return std::nullopt;
  return std::move(*config);
}

Result<fs::path> write_app_config(const std::function<void(AppConfig&)>& update) {
  if (auto ensured = ensure_personal_directories(); !ensured) return fail(ensured.error());
  const auto dir = personal_support_directory();
  if (!dir) return fail("the home is not set");
  const fs::path target = *dir / "config" / "app.json";
  const fs::path staging = *dir / "config" / "app.json.next";

  // The lock spans reading, changing and placing the file, so that two updates made by this
  // process at the same time (an autostart switch during a join, say) both survive.
  StagingLock lock(staging);
  AppConfig config = load_app_config().value_or(AppConfig{});
  config.schemaVersion = std::string(schema);
  update(config);

  const std::string text = json::pretty(rec::encode(config)) + "\n";
  auto placed = write_staged(target, staging, text,
                             StagedWriteTexts{"could not stage the app config: ",
                                              "could not write the app config: ",
                                              "could not place the app config: "},
                             CloseStaging::before_rename);
  if (!placed) return fail(placed.error());
  return target;
}

void set_autostart(AppConfig& config, bool autostart, bool lan_enabled) {
  config.autostart = autostart;
  config.lanEnabled = lan_enabled;
}

void set_join(AppConfig& config, std::optional<std::string> hub_url,
              std::optional<std::string> ca_path, std::optional<std::string> pool_id,
              std::optional<std::string> joined_node_id) {
  if (hub_url) config.hubUrl = std::move(hub_url);
  if (ca_path) config.caPath = std::move(ca_path);
  if (pool_id) config.poolId = std::move(pool_id);
  if (joined_node_id) config.joinedNodeId = std::move(joined_node_id);
}

std::string activate_tool() {
  return configured("ZELPH_TRAY_ACTIVATE_TOOL", &AppConfig::activateTool)
      .value_or("/usr/lib/wendlefax/tools/Activate-Wendlefax.sh");
}

std::string deactivate_tool() {
  return configured("ZELPH_TRAY_DEACTIVATE_TOOL", &AppConfig::deactivateTool)
      .value_or("/usr/lib/wendlefax/tools/Deactivate-Wendlefax.sh");
}

std::string agent_executable() {
  return configured("ZELPH_TRAY_AGENT_EXECUTABLE", &AppConfig::agentExecutable)
      .value_or("/usr/bin/wendlefax-agent");
}

std::string agent_state_path() {
  if (auto path = configured("ZELPH_AGENT_STATE_PATH", &AppConfig::agentStatePath)) return *path;
  return default_join_path(personal_support_directory(), "state/identity.json");
}

Result<std::string> control_socket_path(const Programs& programs) {
  if (auto path = configured("ZELPH_AGENT_CONTROL_SOCKET_PATH", &AppConfig::controlSocketPath)) {
    return *path;
  }
  const auto uid = current_uid(programs);
  if (!uid) return fail("the daemon control socket path could not be derived");
  return "/tmp/wendlefax-" + std::to_string(*uid) + "/control.sock";
}

std::string join_ca_output_path() {
  if (auto path = configured("ZELPH_JOIN_CA_OUTPUT_PATH", &AppConfig::joinCaOutputPath)) {
    return *path;
  }
  return default_join_path(personal_support_directory(), "config/hub-ca.pem");
}

std::string default_join_path(const std::optional<fs::path>& personal_dir,
                              const fs::path& relative) {
  if (!personal_dir) return {};
  return path_text(*personal_dir / relative);
}

bool notifications_on_in(const fs::path& personal_dir) {
  // The marker is a plain file; a symbolic link, even to a file, does not turn it on.
  struct stat st{};
  const fs::path marker = personal_dir / "config" / "notifications-on";
  return ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace wf::app_config
