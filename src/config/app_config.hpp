/*
 * Declares the settings record, the functions that load and rewrite it, and the getters that
 * resolve paths through it. A getter whose environment variable is unset calls load_app_config,
 * then falls back to its default. write_app_config loads the same record, passes it to a callback
 * and replaces the file through a staged copy. A file that is missing, too large, malformed or
 * tagged with another schema loads as nothing, so getters use defaults and a write starts from an
 * empty record.
 */
#pragma once
// The application's own configuration, config/app.json ("zelph.app-config/1"), with the path
// getters that take an environment variable first, then the file, then a default. Nothing is
// cached: every call reads the file anew.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/programs.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::app_config {

inline constexpr std::string_view schema = "zelph.app-config/1";
// A file of exactly 16384 bytes is read; one of 16385 is refused whole, not cut short.
inline constexpr std::size_t max_bytes = 16384;

// Optional members keep an unset key apart from one set to an empty string, which the getters
// return as it is.
struct AppConfig {
  std::string schemaVersion;
  std::optional<std::string> controlSocketPath;
  std::optional<std::string> agentExecutable;
  std::optional<std::string> hubUrl;
  std::optional<std::string> caPath;
  std::optional<std::string> poolId;
  std::optional<std::string> joinedNodeId;
  std::optional<bool> autostart;
  std::optional<bool> lanEnabled;
  std::optional<std::string> agentStatePath;
  std::optional<std::string> joinCaOutputPath;
  std::optional<std::string> activateTool;
  std::optional<std::string> deactivateTool;
  std::optional<std::string> kickstartTool;
  std::optional<std::string> socialOrigin;

  static constexpr auto fields = rec::table<AppConfig>(
      "AppConfig", rec::field("schemaVersion", &AppConfig::schemaVersion, rec::defaulted),
      rec::field("controlSocketPath", &AppConfig::controlSocketPath),
      rec::field("agentExecutable", &AppConfig::agentExecutable),
      rec::field("hubUrl", &AppConfig::hubUrl), rec::field("caPath", &AppConfig::caPath),
      rec::field("poolId", &AppConfig::poolId),
      rec::field("joinedNodeId", &AppConfig::joinedNodeId),
      rec::field("autostart", &AppConfig::autostart),
      rec::field("lanEnabled", &AppConfig::lanEnabled),
      rec::field("agentStatePath", &AppConfig::agentStatePath),
      rec::field("joinCaOutputPath", &AppConfig::joinCaOutputPath),
      rec::field("activateTool", &AppConfig::activateTool),
      rec::field("deactivateTool", &AppConfig::deactivateTool),
      rec::field("kickstartTool", &AppConfig::kickstartTool),
      rec::field("socialOrigin", &AppConfig::socialOrigin));
};

// The personal directory with config/ and state/ created (mode 0700) when missing.
Result<std::filesystem::path> ensure_personal_directories();

std::optional<AppConfig> load_app_config();
Result<std::filesystem::path> write_app_config(const std::function<void(AppConfig&)>& update);

// The two updates that exist.
void set_autostart(AppConfig& config, bool autostart, bool lan_enabled);
// An absent argument keeps the stored value: joining with no ca_path leaves an earlier caPath in
// place.
void set_join(AppConfig& config, std::optional<std::string> hub_url, std::optional<std::string> ca_path,
              std::optional<std::string> pool_id, std::optional<std::string> joined_node_id);

// A variable that is set but empty wins over the file and the default; one that is not valid UTF-8
// counts as unset.
std::string activate_tool();
std::string deactivate_tool();
std::string agent_executable();
std::string agent_state_path();
// Fails only when no path is configured and the user id is unknown; user 1000 gets
// /tmp/wendlefax-1000/control.sock.
Result<std::string> control_socket_path(const Programs& programs = Programs::system());
std::string join_ca_output_path();

// Answers an empty string, not an error, when there is no personal directory.
std::string default_join_path(const std::optional<std::filesystem::path>& personal_dir,
                              const std::filesystem::path& relative);
bool notifications_on_in(const std::filesystem::path& personal_dir);

}  // namespace wf::app_config
