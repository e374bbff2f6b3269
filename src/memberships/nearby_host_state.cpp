/*
 * Turns the child's status lines into changes of the host state, and that state into the JSON the
 * page gets. Each line is parsed on its own; its "status" member decides whether it replaces the
 * hosting details, updates the count of failed attempts or ends the host. No lock is taken here,
 * so callers must hold the state's lock or work on a copy.
 */
#include "memberships/nearby_host_state.hpp"

#include <algorithm>
#include <array>

namespace wf::memberships {

namespace {

using json::Value;

constexpr std::array<std::string_view, 5> final_statuses = {"delivered", "expired", "burned",
                                                            "stopped", "failed"};

bool six_ascii_digits(const std::string& text) {
  return text.size() == 6 && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A member that is a JSON number written without fraction or exponent and fits u64: what the
// parser keeps as an unsigned integer.
std::optional<std::uint64_t> whole_number(const Value& line, const char* key) {
  auto found = line.find(key);
  if (found == line.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

std::optional<std::string> text_member(const Value& line, const char* key) {
  auto found = line.find(key);
  if (found == line.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

template <class T>
Value or_null(const std::optional<T>& value) {
  return value ? Value(*value) : Value(nullptr);
}

}  // namespace

bool final_status(std::string_view status) {
  return std::ranges::find(final_statuses, status) != final_statuses.end();
}

void apply_host_line(NearbyHostState& state, std::string_view line, NearbyClock::time_point now) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return;
  const auto status = text_member(*parsed, "status");
  if (!status) return;
  if (*status == "hosting") {
    state.status = "hosting";
    auto digits = text_member(*parsed, "digits");
    // A hosting line replaces the earlier details whole: digits such as "12345" become null, not
    // the previous digits, while the status is still "hosting".
    state.digits = digits && six_ascii_digits(*digits) ? digits : std::nullopt;
    state.expires_at = text_member(*parsed, "expiresAt");
    state.failure_budget = whole_number(*parsed, "failureBudget");
  } else if (*status == "attempt-failed") {
    // The line carries the total, not a step: 1 and then 2 leaves 2, and a line without a usable
    // number leaves the count alone.
    if (auto failed = whole_number(*parsed, "failedAttempts")) state.failed_attempts = *failed;
  } else if (final_status(*status)) {
    state.status = *status;
    // The expiry and the counts stay for later readings; only the digits go.
    state.digits.reset();
    if (*status == "delivered") state.delivered_at = now;
  }
}

Value host_state_json(const NearbyHostState& state) {
  return Value{{"digits", or_null(state.digits)},
               {"expiresAt", or_null(state.expires_at)},
               {"failedAttempts", state.failed_attempts},
               {"failureBudget", or_null(state.failure_budget)},
               {"status", state.status},
               {"words", or_null(state.words)}};
}

}  // namespace wf::memberships
