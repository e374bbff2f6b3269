/*
 * Builds the page's view of the nearby host by comparing the hub's current roster with the nodes
 * known before the join code was minted. A reading copies the host out of its slot, decides from
 * the time of delivery and the times of recorded devices whether to ask the hub, records the
 * devices it finds, and then lists the recent ones from the record. The hub is asked with neither
 * the slot nor the record held. The record belongs to the caller and outlasts a single reading,
 * which is how a device found once stays listed.
 */
#include "memberships/nearby_reading.hpp"

#include <algorithm>
#include <vector>

#include "hub/node_requests.hpp"

namespace wf::memberships {

namespace {

using hub::JoinedDevice;
using json::Value;
using Entries = std::vector<JoinedDevice>;

constexpr auto window = hub::joined_removal_window;

// At most a minute ago; an instant after `now` counts as no time at all.
bool within_window(NearbyClock::time_point at, NearbyClock::time_point now) {
  // The bound is inclusive: a device seen exactly one window ago is still listed, with 0 seconds
  // left.
  return std::max(now - at, NearbyClock::duration::zero()) <= window;
}

// The first eight characters of a node id (the whole id when shorter).
std::string device_word(const std::string& id) {
  // Counts characters rather than bytes, so an id with multi-byte characters is not cut inside
  // one.
  std::size_t at = 0;
  for (int seen = 0; at < id.size() && seen < 8; ++seen) {
    ++at;
    while (at < id.size() && (static_cast<unsigned char>(id[at]) & 0xC0) == 0x80) ++at;
  }
  return id.substr(0, at);
}

// Whole seconds left of the removal window, never below 0.
std::int64_t seconds_left(NearbyClock::time_point seen_at, NearbyClock::time_point now) {
  const auto elapsed = std::max(now - seen_at, NearbyClock::duration::zero());
  // The cast drops the fraction: 18.4 seconds into the 60-second window, 41.6 are left and 41 is
  // reported.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(window - elapsed).count();
  return std::max<std::int64_t>(left, 0);
}

// The nodes of the host's pool that the hub admitted and that were not there when the digits
// were drawn, in roster order.
std::vector<std::string> newly_admitted(const Value& nodes, const std::string& pool_id,
                                        const std::set<std::string>& known) {
  std::vector<std::string> found;
  for (const auto& node : nodes) {
    if (!node.is_object()) continue;
    auto id = node.find("id");
    auto pool = node.find("poolId");
    auto trust = node.find("trustState");
    if (id == node.end() || !id->is_string() || pool == node.end() || !pool->is_string() ||
        trust == node.end() || !trust->is_string()) {
      continue;
    }
    if (pool->get<std::string>() != pool_id || trust->get<std::string>() != "admitted") continue;
    if (known.contains(id->get<std::string>())) continue;
    found.push_back(id->get<std::string>());
  }
  return found;
}

// What a reading needs of the host, copied so that the slot's lock is free again before the hub is
// asked.
struct HostCopy {
  NearbyHostState state;
  std::string pool_id;
  std::set<std::string> known_nodes;
};

}  // namespace

Result<Value> nearby_roster_nodes(const Value& answer) {
  std::optional<std::uint64_t> status;
  if (auto found = answer.is_object() ? answer.find("httpStatus") : answer.end();
      found != answer.end()) {
    // A number that the parser stored as signed is accepted too when it is not negative; a
    // negative or non-integer status counts as no answer.
    if (found->is_number_unsigned()) {
      status = found->get<std::uint64_t>();
    } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
      status = static_cast<std::uint64_t>(found->get<std::int64_t>());
    }
  }
  if (!status) return fail("the hub's node roster was not read: it answered nothing");
  if (*status != 200) {
    return fail("the hub's node roster was not read: it answered " + std::to_string(*status));
  }
  auto body = answer.find("body");
  if (body == answer.end() || !body->is_object() || !body->contains("nodes") ||
      !(*body)["nodes"].is_array()) {
    return fail("the hub's node roster carried no list of nodes");
  }
  return (*body)["nodes"];
}

std::set<std::string> roster_node_ids(const Value& nodes) {
  std::set<std::string> ids;
  for (const auto& node : nodes) {
    // A malformed node is skipped rather than failing the start; newly_admitted passes over such
    // nodes too.
    if (!node.is_object()) continue;
    auto id = node.find("id");
    if (id != node.end() && id->is_string()) ids.insert(id->get<std::string>());
  }
  return ids;
}

Result<Value> nearby_host_reading(NearbyHostSlot& slot, hub::JoinedDeviceRecord& joined,
                                  const NearbyNow& now) {
  auto copied = slot.with(
      [](std::optional<NearbyHost>& host) -> std::optional<HostCopy> {
        if (!host) return std::nullopt;
        auto state = host->host_state->with([](NearbyHostState& s) { return s; });
        return HostCopy{state.value_or(NearbyHostState::unreadable()), host->pool_id,
                        host->known_nodes};
      },
      "nearby host: the slot");
  if (!copied) return fail(std::string(nearby_record_unavailable));
  if (!*copied) return Value{{"joinedSince", Value::array()}, {"status", "idle"}};
  const HostCopy& host = **copied;

  const bool delivered_recently = host.state.status == "delivered" && host.state.delivered_at &&
                                  within_window(*host.state.delivered_at, now());
  bool joined_recently = false;
  (void)joined.update([&](Entries& entries) {
    const auto at = now();
    joined_recently = std::ranges::any_of(
        entries, [&](const JoinedDevice& e) { return within_window(e.seen_at, at); });
  });
  // Each newly recorded device extends the search: with delivery at 0 seconds and a device
  // recorded at 50, the hub is asked until 110. With neither recent, a reading makes no hub call.
  const bool looking = delivered_recently || joined_recently;
  Value roster_error = nullptr;

  if (looking) {
    auto roster = hub::node_roster();
    // A roster that cannot be read does not fail the reading; its words go out as "rosterError"
    // beside the state and the devices already recorded.
    auto nodes = roster ? nearby_roster_nodes(*roster) : Result<Value>(fail(roster.error()));
    if (!nodes) {
      roster_error = nodes.error();
    } else {
      const auto found = newly_admitted(*nodes, host.pool_id, host.known_nodes);
      auto recorded = joined.update([&](Entries& entries) {
        for (const auto& id : found) {
          // Keeps the first `seen_at`: renewing it at each reading would keep the removal window
          // from running out. The check also absorbs an id that the roster lists twice.
          const bool held =
              std::ranges::any_of(entries, [&](const JoinedDevice& e) { return e.node_id == id; });
          if (!held) entries.push_back({id, now()});
        }
      });
      if (!recorded) return fail(std::string(hub::joined_record_unavailable));
    }
  }

  // Read after the recording above, so a device found just now is already in this answer.
  Value joined_since = Value::array();
  (void)joined.update([&](Entries& entries) {
    const auto at = now();
    for (const auto& entry : entries) {
      if (!within_window(entry.seen_at, at)) continue;
      joined_since.push_back(Value{{"deviceWord", device_word(entry.node_id)},
                                   {"nodeId", entry.node_id},
                                   {"removableForSeconds", seconds_left(entry.seen_at, at)}});
    }
  });

  Value answer = host_state_json(host.state);
  answer["joinedSince"] = std::move(joined_since);
  answer["lookingForJoin"] = looking;
  answer["rosterError"] = std::move(roster_error);
  return answer;
}

}  // namespace wf::memberships
