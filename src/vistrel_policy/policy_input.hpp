#pragma once
// The owner's Vistrel permission choices, their JSON forms, and normalize_policy: the one
// check that turns proposed choices into their canonical form or refuses them. Everything
// here is pure: no file, clock or shared state is touched, so any thread may call it.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "policy_error.hpp"

namespace wf::vistrel_policy {

enum class DestinationKind { device, room, gateway };
enum class MediaRoute { directSealed, relaySealed, gatewayPlaintextSegments };
enum class EngineKind { ollama, lmStudio };

struct MediaDestinationGrant {
  DestinationKind kind = DestinationKind::device;
  std::string id;
  std::string label;
  MediaRoute route = MediaRoute::directSealed;
  bool operator==(const MediaDestinationGrant&) const = default;
};

struct FriendPool {
  std::string pool_id;
  std::string label;
  bool operator==(const FriendPool&) const = default;
};

struct RoomAudience {
  enum class Kind { nobody, ownerDevices, friendPools };
  Kind kind = Kind::nobody;
  std::vector<FriendPool> pools;  // only for friendPools
  bool operator==(const RoomAudience&) const = default;
};

struct GeneratorGrant {
  enum class Kind { engineManaged, nativeDigest };
  Kind kind = Kind::engineManaged;
  EngineKind engine = EngineKind::ollama;  // engineManaged
  std::string model_key;                   // engineManaged
  std::string tool_sha256;                 // nativeDigest: "sha256:" and 64 digits
  bool operator==(const GeneratorGrant&) const = default;
};

struct PolicyInput {
  std::vector<MediaDestinationGrant> media_destination_grants;
  bool microphone_allowed = false;
  RoomAudience room_audience;
  std::uint64_t daily_generation_micro_credits = 0;
  std::vector<GeneratorGrant> generator_allowlist;
  bool operator==(const PolicyInput&) const = default;
};

inline constexpr std::size_t max_list_entries = 32;
inline constexpr std::uint64_t max_safe_integer = 9'007'199'254'740'991ULL;  // 2^53 - 1
inline constexpr std::size_t max_policy_bytes = 65'536;

// No media destination, microphone off, audience nobody, ceiling 0, no generator; already in
// normal form.
PolicyInput all_off_choices();

// The written form: keys in declared order, enumerations as their names, tagged variants with
// `kind` first.
json::Ordered write_policy(const PolicyInput& policy);
// The compact text of the written form; fails with the writer's message (text that is not
// UTF-8).
std::expected<std::string, std::string> compact_policy_text(const PolicyInput& policy);

// The read form shared by the store's record reader and the command arguments. The refusal
// names the member, value or shape that was expected.
std::expected<PolicyInput, std::string> read_policy(const json::Value& value);

// The generator key sorting and duplicate detection use.
std::string generator_key(const GeneratorGrant& grant);

PolicyResult<PolicyInput> normalize_policy(PolicyInput policy);
PolicyStatus validate_id(std::string_view text, std::string_view what);
PolicyStatus normalize_label(std::string& label, std::string_view what);

std::string_view destination_kind_name(DestinationKind kind);
std::string_view media_route_name(MediaRoute route);
std::string_view engine_name(EngineKind engine);

}  // namespace wf::vistrel_policy
