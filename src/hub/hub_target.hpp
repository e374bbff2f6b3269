#pragma once
// Which pool hub this machine talks to: resolved afresh for every hub operation from, in this
// order, ZELPH_HUB_HOME, the personal pool record's hub home, and the app config's join
// values. Nothing is cached, so a pool created, joined or left counts from the next call.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace wf::hub {

struct HubTarget {
  // Every request URL is built on this text: request_url(request_base, path).
  std::string request_base;
  // The hub URL exactly as configured; what answers show as hubUrl.
  std::string hub_url;
  std::filesystem::path ca_path;
  std::optional<std::string> pool_id;
  std::optional<std::string> workload_id;
};

inline constexpr std::string_view no_hub_text =
    "no pool hub is configured for this app yet: join a pool, create one (Network → Create a "
    "pool), or set ZELPH_HUB_HOME on the hub machine";

Result<HubTarget> hub_target();

// A request's URL: the base and the path joined with exactly one "/" between them, whether the
// base ends in "/" or not (a hub URL recorded at join time often does not) and whether the path
// begins with one or not.
std::string request_url(std::string_view base, std::string_view path);

// The target a hub home describes. prefer_localhost is true only for a home named by the
// personal pool record: the hub of a pool created here is reached on the loopback name.
Result<HubTarget> target_from_home(const std::filesystem::path& home, bool prefer_localhost);

// ZELPH_HUB_HOME when set (unchecked), else the personal pool record's hubHome, else nothing.
std::optional<std::filesystem::path> hub_home();

}  // namespace wf::hub
