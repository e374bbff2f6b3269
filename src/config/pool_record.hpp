#pragma once
// The two hub records on disk: the personal pool record hub/pool.json that the pool-creation
// tooling leaves on the machine that created a pool, and a hub home's config.json. Both are
// read through bounded_read; neither is ever written by the application.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::string_view personal_pool_schema = "zelph.personal-pool/1";
inline constexpr std::string_view hub_config_schema = "zelph.hub-config/1";
inline constexpr std::size_t record_limit = 16384;
inline constexpr std::size_t ca_limit = 1048576;

struct PersonalPoolRecord {
  std::string schemaVersion;
  std::string hubHome;
  std::optional<std::uint32_t> hubPort;
  std::optional<std::uint32_t> postgresPort;
  std::optional<std::string> createdAt;
  std::optional<std::string> controlPlaneUrl;
  std::optional<std::string> poolId;
};

struct HubHomeConfig {
  std::string schemaVersion;
  std::string controlPlaneUrl;
  std::optional<std::string> poolId;
  std::optional<std::string> workloadId;
};

// The file's bytes when it is a regular file (links followed) of at most limit bytes;
// otherwise "{path} is unreadable: {error}" or "{path} is not a bounded regular file".
Result<std::string> bounded_read(const std::filesystem::path& path, std::size_t limit);

// Record readers: keys other than the record's are ignored; a repeated key, a wrong type, a
// missing required key or trailing text refuses the text. The schema tag is not judged here.
Result<PersonalPoolRecord> parse_personal_pool_record(std::string_view text);
Result<HubHomeConfig> parse_hub_home_config(std::string_view text);

// This machine's personal pool record, or nothing on any failure.
std::optional<PersonalPoolRecord> pool_record();

// The record's controlPlaneUrl with its poolId, or nothing (no record, or no URL in it).
std::optional<std::pair<std::string, std::optional<std::string>>> pool_record_hub();

// {"isHub": false}, or isHub true with the record's fields (schemaVersion left out).
json::Value pool_record_view();

}  // namespace wf::hub
