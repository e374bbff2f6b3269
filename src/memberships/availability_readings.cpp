// Shaping the readings of the availability loops.

#include "memberships/availability_readings.hpp"

#include <utility>

namespace wf::memberships {

namespace {

constexpr std::string_view not_an_object = "the pool's reading was not an object";

// The `availability` member of an answer: none when it is absent or null; a reading that
// cannot take the members the loops add is an error of the cycle, and the loop goes on.
std::optional<AvailabilityReading> availability_of(const json::Value& answer, json::Value& out) {
  // The return value is the early exit: a reading means the caller is finished and returns it,
  // while nullopt means out now holds a copy of the object and the caller goes on to add its
  // members.
  if (!answer.is_object()) return AvailabilityReading{};
  auto it = answer.find("availability");
  // The default reading has neither body nor error, so its payload carries null for both.
  if (it == answer.end() || it->is_null()) return AvailabilityReading{};
  if (!it->is_object()) return AvailabilityReading::failed(std::string(not_an_object));
  out = *it;
  return std::nullopt;
}

}  // namespace

json::Value availability_payload(std::string_view membership_id, const AvailabilityReading& reading,
                                 std::string at) {
  json::Value payload = json::Value::object();
  payload["at"] = std::move(at);
  // Both body and error are written in every payload, as null when unset, so the page can read
  // them without testing for presence.
  payload["body"] = reading.body ? *reading.body : json::Value(nullptr);
  payload["error"] = reading.error ? json::Value(*reading.error) : json::Value(nullptr);
  payload["membershipId"] = std::string(membership_id);
  return payload;
}

bool valid_subscription_id(std::string_view id) {
  if (id == "home") return true;
  if (id.empty() || id.size() > 32) return false;
  // The first character must be a lower-case letter; digits and hyphens are allowed only after it.
  // So "guest-2" passes, while "2-guest" and "Guest" fail.
  if (id.front() < 'a' || id.front() > 'z') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

AvailabilityReading guest_reading(const json::Value& answer) {
  // For an answer that is not an object, end() merely gives the iterator a value; the is_object
  // test comes first below, so status is not used in that case.
  const auto status = answer.is_object() ? answer.find("status") : answer.end();
  if (!answer.is_object() || status == answer.end() || !status->is_string() ||
      status->get<std::string>() != "ok") {
    if (answer.is_object()) {
      auto code = answer.find("code");
      if (code != answer.end() && code->is_string()) {
        // The daemon's own code becomes the error text when it is a string: a status of "error"
        // with code "busy" reports "busy". Otherwise the fixed sentence below is used.
        return AvailabilityReading::failed(code->get<std::string>());
      }
    }
    return AvailabilityReading::failed("the membership's daemon refused the reading");
  }
  json::Value body;
  if (auto early = availability_of(answer, body)) return std::move(*early);
  // A reading that has only "at" gets the same time under generatedAt and keeps "at"; an existing
  // generatedAt is left alone.
  if (!body.empty() && !body.contains("generatedAt") && body.contains("at")) {
    body["generatedAt"] = body["at"];
  }
  // Set unconditionally, replacing any value the daemon sent.
  body["granularitySeconds"] = 5;
  return AvailabilityReading{std::move(body), std::nullopt};
}

AvailabilityReading aggregate_reading(const json::Value& answer) {
  json::Value body;
  if (auto early = availability_of(answer, body)) return std::move(*early);
  // The answer is known to be an object by now, since availability_of returns early for anything
  // else. Its own generatedAt, beside availability, overrides one inside the reading.
  if (auto it = answer.find("generatedAt"); it != answer.end()) body["generatedAt"] = *it;
  auto granularity = answer.find("granularitySeconds");
  // The 30 applies only when the member is absent; a null in the answer is passed on as null.
  body["granularitySeconds"] = granularity != answer.end() ? *granularity : json::Value(30);
  return AvailabilityReading{std::move(body), std::nullopt};
}

}  // namespace wf::memberships
