/*
 * Checks snapshots of pool rows against a strict shape and ties them to a process-wide epoch.
 * pools_begin raises the epoch and publishes an empty snapshot under it; from then on
 * pools_publish refuses snapshots that carry an earlier one. The checks run from the outside in,
 * members, then types, then content, and the later ones read values without asking again, so their
 * order matters. An accepted snapshot is not stored.
 */
#include "vistrel/pool_snapshots.hpp"

#include <array>
#include <optional>
#include <string>

namespace wf::vistrel {

namespace {

constexpr std::string_view pools_schema = "zelph.vistrel-pools/1";
constexpr std::size_t max_rows = 16;
// One hour; an older row is refused even when it is marked stale.
constexpr std::uint64_t max_age_ms = 3'600'000;
constexpr std::uint64_t max_measurement = 1'000'000'000'000'000;

constexpr auto snapshot_keys = std::to_array<std::string_view>(
    {"schemaVersion", "sourceEpoch", "sampledWallMs", "sampledMonoEpochMs", "rows"});
constexpr auto row_keys = std::to_array<std::string_view>(
    {"name", "source", "state", "ageMs", "staleAfterMs", "light", "gpuIdle", "gpuFreeVramBytes",
     "cpuIdleCores", "ramFreeBytes", "storeFreeSealedBytes", "aiReady"});
// The members of a row that may be null; row_ok allows them a value in a fresh row alone.
constexpr auto measurement_keys = std::to_array<std::string_view>(
    {"gpuIdle", "gpuFreeVramBytes", "cpuIdleCores", "ramFreeBytes", "storeFreeSealedBytes",
     "aiReady"});

template <std::size_t N>
bool exact_members(const json::Value& value, const std::array<std::string_view, N>& keys) {
  // The keys are distinct, so an equal count with each key present leaves no room for an unknown
  // member.
  if (!value.is_object() || value.size() != N) return false;
  for (std::string_view key : keys) {
    if (!value.contains(std::string(key))) return false;
  }
  return true;
}

// A JSON integer that fits an unsigned 64-bit integer (no fraction, no sign).
std::optional<std::uint64_t> integer(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Numbers put in from C++ as signed ints, such as the 1s in pools_begin, are stored as signed
  // and would fail the test above.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

bool positive_safe(const json::Value& value) {
  auto n = integer(value);
  return n && *n >= 1 && *n <= max_safe_integer;
}

// Decodes the UTF-8 code point at i (the JSON reader has checked the text) and steps past it.
char32_t next_code_point(const std::string& text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // The mask keeps the lead byte's payload. For E2 82 AC, extra is 2 and the mask 0x0F, giving 2,
  // then 0x82, then 0x20AC.
  char32_t cp = extra == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> extra));
  for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

bool name_ok(const std::string& name) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < name.size()) {
    const char32_t cp = next_code_point(name, i);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return false;
    // Length is counted in UTF-16 units, as a page's script counts it: 32 emoji beyond 0xFFFF make
    // 64 and pass, 33 make 66 and fail.
    units += cp > 0xFFFF ? 2 : 1;
  }
  return units >= 1 && units <= 64;
}

bool one_of(const json::Value& value, std::initializer_list<std::string_view> words) {
  if (!value.is_string()) return false;
  for (std::string_view word : words) {
    if (value.get_ref<const std::string&>() == word) return true;
  }
  return false;
}

// Types first (every member of its JSON type), then the content rules in order.
bool row_ok(const json::Value& row, std::size_t index) {
  // The row must have passed exact_members, since a const lookup of a missing key is undefined in
  // the JSON library.
  if (!row["name"].is_string() || !row["source"].is_string() || !row["state"].is_string() ||
      !row["light"].is_string() || !integer(row["staleAfterMs"])) {
    return false;
  }
  const json::Value& age = row["ageMs"];
  if (!age.is_null() && !integer(age)) return false;
  for (std::string_view key : measurement_keys) {
    const json::Value& m = row[std::string(key)];
    if (!m.is_null() && !integer(m)) return false;
  }
  if (!name_ok(row["name"].get_ref<const std::string&>())) return false;
  if (!one_of(row["source"], {"home", "membership"}) ||
      !one_of(row["state"], {"fresh", "stale", "unavailable"}) ||
      !one_of(row["light"], {"green", "amber", "grey"})) {
    return false;
  }
  const std::uint64_t stale_after = *integer(row["staleAfterMs"]);
  if (stale_after < 15'000 || stale_after > 60'000) return false;
  // A home row can stand in first place alone, so there is at most one; the first row may also be
  // a membership row.
  if (row["source"] == "home" && index != 0) return false;
  if (!age.is_null() && *integer(age) > max_age_ms) return false;
  const std::string& state = row["state"].get_ref<const std::string&>();
  const bool grey = row["light"] == "grey";
  // The age is null exactly when the state is unavailable, which is what lets the fresh and stale
  // tests below read it unchecked.
  if ((state == "unavailable") != age.is_null()) return false;
  if (state == "unavailable" && !grey) return false;
  if (state == "fresh" && *integer(age) > stale_after) return false;
  // With a limit of 15,000 ms, an age of 15,000 can be fresh but not stale, and 15,001 the
  // reverse. A stale row must also be grey.
  if (state == "stale" && (*integer(age) <= stale_after || !grey)) return false;
  for (std::string_view key : measurement_keys) {
    const json::Value& m = row[std::string(key)];
    if (m.is_null()) continue;
    if (*integer(m) > max_measurement || state != "fresh") return false;
  }
  return true;
}

bool snapshot_ok(const json::Value& snapshot) {
  if (!exact_members(snapshot, snapshot_keys)) return false;
  const json::Value& rows = snapshot["rows"];
  if (!rows.is_array() || rows.size() > max_rows) return false;
  // All rows have their members checked before any content is read, as row_ok relies on it.
  for (const json::Value& row : rows) {
    if (!exact_members(row, row_keys)) return false;
  }
  if (snapshot["schemaVersion"] != pools_schema || !positive_safe(snapshot["sourceEpoch"]) ||
      !positive_safe(snapshot["sampledWallMs"]) || !positive_safe(snapshot["sampledMonoEpochMs"])) {
    return false;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!row_ok(rows[i], i)) return false;
  }
  return true;
}

}  // namespace

// Zero until the first pools_begin, which yields 1; a snapshot cannot carry 0, so none is accepted
// before that.
std::atomic<std::uint64_t>& pool_source_epoch() {
  static std::atomic<std::uint64_t> epoch{0};
  return epoch;
}

Result<std::uint64_t> pools_begin() {
  // The atomic add gives each of two simultaneous callers its own epoch; the later one is then
  // current.
  const std::uint64_t epoch = pool_source_epoch().fetch_add(1) + 1;
  if (epoch > max_safe_integer) return fail("vistrel_pools_source_exhausted");
  // Both sample times are 1 because positive_safe refuses zero.
  const json::Value empty{{"rows", json::Value::array()},
                          {"sampledMonoEpochMs", 1},
                          {"sampledWallMs", 1},
                          {"schemaVersion", pools_schema},
                          {"sourceEpoch", epoch}};
  // What the window would do with it is moot in this build; the answer is the epoch.
  [[maybe_unused]] auto published = pools_publish(empty);
  return epoch;
}

Result<bool> pools_publish(const json::Value& snapshot) {
  if (!snapshot_ok(snapshot)) return fail("vistrel_pools_invalid");
  // Read without a check, as snapshot_ok has already proved it a positive integer.
  if (*integer(snapshot["sourceEpoch"]) != pool_source_epoch().load()) {
    return fail("vistrel_pools_source_changed");
  }
  // An accepted snapshot answers false as its value; refusals are the errors above.
  return false;
}

}  // namespace wf::vistrel
