/*
 * Turns the configuration sources into a HubTarget and builds request URLs from its base. The
 * first source that is present decides: a hub home, from the variable or the pool record, is read
 * through target_from_home, and the app config serves a machine that only joined. hub_home looks
 * at the same two home sources in the same order, so the two functions must change together.
 */
#include "hub/hub_target.hpp"

#include <cstdlib>

#include "config/app_config.hpp"
#include "config/pool_record.hpp"
#include "core/utf8_text.hpp"
#include "hub/localhost_url.hpp"

namespace wf::hub {
namespace {

// ZELPH_HUB_HOME when it is set and valid Unicode; a value that is not counts as unset.
std::optional<std::string> hub_home_variable() {
  const char* value = std::getenv("ZELPH_HUB_HOME");
  if (value == nullptr || !valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

Result<HubTarget> target_from_home(const std::filesystem::path& home, bool prefer_localhost) {
  auto bytes = bounded_read(home / "config.json", record_limit);
  if (!bytes) return fail(std::move(bytes.error()));
  auto config = parse_hub_home_config(*bytes);
  if (!config) return fail("the hub home's config.json is not a hub config");
  if (config->schemaVersion != hub_config_schema) {
    return fail("the hub home's config.json has an unsupported version");
  }
  HubTarget target;
  target.request_base = config->controlPlaneUrl;
  // Only request_base moves to the loopback name; hub_url keeps the configured text. When no
  // localhost form comes back, request_base stays the configured URL.
  if (prefer_localhost) {
    if (auto local = with_localhost_host(config->controlPlaneUrl)) target.request_base = *local;
  }
  target.hub_url = config->controlPlaneUrl;
  target.ca_path = home / "pki" / "ca.pem";
  target.pool_id = std::move(config->poolId);
  target.workload_id = std::move(config->workloadId);
  return target;
}

Result<HubTarget> hub_target() {
  // A home that is named but cannot be read is the answer: its failure is returned and the later
  // sources are not tried.
  if (auto home = hub_home_variable()) return target_from_home(*home, false);
  if (auto record = pool_record()) return target_from_home(record->hubHome, true);
  auto config = app_config::load_app_config();
  // hubUrl and caPath are needed together; pool_id may stay empty, so a caller that needs it has
  // to test it.
  if (config && config->hubUrl && config->caPath) {
    HubTarget target;
    target.request_base = *config->hubUrl;
    target.hub_url = *config->hubUrl;
    target.ca_path = *config->caPath;
    target.pool_id = config->poolId;
    return target;
  }
  return fail(std::string(no_hub_text));
}

std::string request_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string url(base);
  url += '/';
  url += path;
  return url;
}

std::optional<std::filesystem::path> hub_home() {
  if (auto home = hub_home_variable()) return std::filesystem::path(*home);
  if (auto record = pool_record()) return std::filesystem::path(record->hubHome);
  return std::nullopt;
}

}  // namespace wf::hub
