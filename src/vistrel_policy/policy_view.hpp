#pragma once
// What every read, commit and recovery commit answers: the store's state, the version of the
// record described, the saved choices and what each capability may do. In this build every
// capability is unavailable, whatever was saved.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "policy_input.hpp"

namespace wf::vistrel_policy {

struct PolicyVersion {
  std::uint64_t revision = 0;
  std::string file_sha256 = "missing";
  bool operator==(const PolicyVersion&) const = default;
};

struct EffectiveCapability {
  bool available = false;
  std::string code;
};

// media, microphone, rooms, budget, generators, live, in this order.
struct EffectivePolicy {
  static constexpr std::array<std::string_view, 6> names{"media",  "microphone", "rooms",
                                                         "budget", "generators", "live"};
  std::array<EffectiveCapability, 6> capabilities;
  static EffectivePolicy unavailable();
};

struct PolicyView {
  enum class State { missing, configured };
  State state = State::missing;
  PolicyVersion version;
  PolicyInput configured;
  EffectivePolicy effective = EffectivePolicy::unavailable();
};

// A stored record: its tag, revision, optional incarnation id (16 bytes) and choices.
struct PolicyRecord {
  std::string schema_version;
  std::uint64_t revision = 0;
  std::optional<std::array<unsigned char, 16>> recovery_incarnation_id;
  PolicyInput policy;
};

inline constexpr std::string_view schema_v1 = "zelph.vistrel-policy/1";
inline constexpr std::string_view schema_v2 = "zelph.vistrel-policy/2";

PolicyView view_from_record(PolicyRecord record, std::string digest);
PolicyView missing_view();

json::Ordered write_version(const PolicyVersion& version);
json::Ordered write_effective(const EffectivePolicy& effective);
json::Ordered write_view(const PolicyView& view);

}  // namespace wf::vistrel_policy
