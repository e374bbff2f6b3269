#pragma once
// The "pool-availability" event and the readings the availability loops make of what their
// sources answer. Pure: no sockets, no clock of its own.

#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::memberships {

inline constexpr std::string_view availability_event_name = "pool-availability";

// One cycle's outcome: a reading, an error text, or neither (the source answered without an
// `availability` member).
struct AvailabilityReading {
  std::optional<json::Value> body;
  std::optional<std::string> error;

  static AvailabilityReading failed(std::string text) { return {std::nullopt, std::move(text)}; }
};

// {at, body, error, membershipId}: null stands for a missing body or error.
json::Value availability_payload(std::string_view membership_id, const AvailabilityReading& reading,
                                 std::string at);

// "home", or 1 to 32 bytes of a-z, 0-9 and "-" beginning with a letter.
bool valid_subscription_id(std::string_view id);

// What a guest membership's daemon answered to "pool-availability": the `availability` member
// with `generatedAt` taken from its `at` when it has none, and a granularity of 5 s; the
// answer's `code` (or a sentence of our own) when the daemon did not answer "ok".
AvailabilityReading guest_reading(const json::Value& answer);

// What another hub's public statistics said: the `availability` member with the answer's
// `generatedAt` and `granularitySeconds` (30 when it gives none).
AvailabilityReading aggregate_reading(const json::Value& answer);

}  // namespace wf::memberships
