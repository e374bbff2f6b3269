// The read form of the choices, shared by the store's record reader and the command
// arguments: every member required and never null, unknown keys refused (except beside the
// tag of an audience without members), the tag anywhere in its object, enumerations as their
// name or as {"name": null}, and every record also as an array of its members in order.

#include <array>
#include <span>

#include "core/record.hpp"
#include "policy_input.hpp"

namespace wf::vistrel_policy {

namespace {

using json::Value;
// Errors here are bare text, not a PolicyError; the caller of read_policy chooses the code word.
template <class T>
using Read = std::expected<T, std::string>;

// The result converts to a failed Read of whatever type, so each reader can pass on an inner
// refusal with one line.
std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// The values of a fixed-member record in declared order, from its object or its array form.
Read<std::vector<const Value*>> members_of(const Value& v, std::string_view name,
                                           std::span<const std::string_view> names) {
  // The pointers refer into `v`, so the value must outlive the result. A null pointer marks a
  // member not yet seen.
  std::vector<const Value*> out(names.size(), nullptr);
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const auto found = std::ranges::find(names, it.key());
      // Unknown keys are refused while walking the object, so they are reported ahead of missing
      // members.
      if (found == names.end()) return refuse(rec::unknown_field(it.key(), names.data(), names.size()));
      out[static_cast<std::size_t>(found - names.begin())] = &*it;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A member that is present but holds JSON null passes this test, since its pointer is set;
      // the reader of its type has to deal with it.
      if (!out[i]) return refuse("missing field `" + std::string(names[i]) + "`");
    }
    return out;
  }
  if (v.is_array()) {
    // The array form carries no names, so the length must match exactly and position alone gives
    // the meaning: for a friend pool, `["p1", "Friends"]` stands for poolId `p1` and label
    // `Friends`.
    if (v.size() != names.size()) {
      return refuse("invalid length " + std::to_string(v.size()) + ", expected struct " +
                    std::string(name) + " with " + std::to_string(names.size()) + " elements");
    }
    for (std::size_t i = 0; i < names.size(); ++i) out[i] = &v[i];
    return out;
  }
  return refuse(rec::invalid_type(v, "struct " + std::string(name)));
}

Read<std::string> read_text(const Value& v) { return rec::Codec<std::string>::decode(v); }

// An enumeration from its name, or from an object whose one key is the name and holds null.
template <class E, std::size_t N>
Read<E> read_word(const Value& v, const std::array<std::string_view, N>& names) {
  // Points at the string inside `v`, or at the object's key, so nothing is copied. `"ollama"` and
  // `{"ollama": null}` lead to the same word.
  const std::string* word = nullptr;
  if (v.is_string()) {
    word = &v.get_ref<const std::string&>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    word = &v.begin().key();
  } else {
    return refuse(rec::invalid_type(v, "enum"));
  }
  for (std::size_t i = 0; i < N; ++i) {
    // The position in the table becomes the enumeration value: `gateway` is found at index 2 and
    // so becomes the third enumerator. With std::size_t as the type, the index itself is the
    // answer.
    if (names[i] == *word) return static_cast<E>(i);
  }
  return refuse(rec::unknown_variant(*word, names.data(), N));
}

// Each table must list its names in the order the enumeration declares them, because read_word
// casts the index. A new enumerator needs its name at the same place here, and the same spelling
// in the writer.
constexpr std::array<std::string_view, 3> kind_names{"device", "room", "gateway"};
constexpr std::array<std::string_view, 3> route_names{"directSealed", "relaySealed",
                                                      "gatewayPlaintextSegments"};
constexpr std::array<std::string_view, 2> engine_names{"ollama", "lmStudio"};
constexpr std::array<std::string_view, 3> audience_names{"nobody", "ownerDevices", "friendPools"};
// The index also selects the member list in read_generator, so the two arrays must keep the same
// order.
constexpr std::array<std::string_view, 2> generator_names{"engineManaged", "nativeDigest"};

// A tagged value: the tag's index and the variant's member values in order. Members of a
// variant without members are ignored in the object form.
template <std::size_t N>
Read<std::pair<std::size_t, std::vector<const Value*>>> read_tagged(
    const Value& v, std::string_view name, const std::array<std::string_view, N>& tags,
    const std::array<std::vector<std::string_view>, N>& members) {
  if (v.is_object()) {
    // The tag is looked up by key before the other members are examined, because it decides which
    // members are wanted.
    auto tag_it = v.find("kind");
    if (tag_it == v.end()) return refuse("missing field `kind`");
    auto tag = read_word<std::size_t>(*tag_it, tags);
    if (!tag) return refuse(std::move(tag.error()));
    const auto& wanted = members[*tag];
    std::vector<const Value*> out(wanted.size(), nullptr);
    // Returns before the search for unknown keys, so `{"kind": "nobody", "pools": []}` is accepted
    // and its pools are ignored.
    if (wanted.empty()) return std::pair{*tag, out};
    // Used only for the refusal text, so that the list of accepted names includes the tag; the
    // index into `out` comes from `wanted`, which does not hold it.
    std::vector<std::string_view> allowed{"kind"};
    allowed.insert(allowed.end(), wanted.begin(), wanted.end());
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "kind") continue;
      const auto found = std::ranges::find(wanted, it.key());
      if (found == wanted.end()) {
        return refuse(rec::unknown_field(it.key(), allowed.data(), allowed.size()));
      }
      out[static_cast<std::size_t>(found - wanted.begin())] = &*it;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (!out[i]) return refuse("missing field `" + std::string(wanted[i]) + "`");
    }
    return std::pair{*tag, out};
  }
  if (v.is_array()) {
    // Must come before `v[0]` is read, since an empty array has no tag.
    if (v.empty()) return refuse("invalid length 0, expected tuple variant " + std::string(name));
    auto tag = read_word<std::size_t>(v[0], tags);
    if (!tag) return refuse(std::move(tag.error()));
    const auto& wanted = members[*tag];
    // One more than the members, for the tag itself. This holds for variants without members too:
    // `["nobody"]` passes and `["nobody", 1]` is refused, though the object form would ignore the
    // extra.
    if (v.size() != wanted.size() + 1) {
      return refuse("invalid length " + std::to_string(v.size()) + ", expected variant " +
                    std::string(tags[*tag]) + " with " + std::to_string(wanted.size() + 1) +
                    " elements");
    }
    std::vector<const Value*> out;
    for (std::size_t i = 1; i < v.size(); ++i) out.push_back(&v[i]);
    return std::pair{*tag, out};
  }
  return refuse(rec::invalid_type(v, "internally tagged enum " + std::string(name)));
}

// Stops at the first refused item and gives no partial list. Order, duplicates and length are kept
// as they came; normalize_policy limits, sorts and compares them later. An empty array gives an
// empty list.
template <class T, class F>
Read<std::vector<T>> read_list(const Value& v, F&& one) {
  if (!v.is_array()) return refuse(rec::invalid_type(v, "a sequence"));
  std::vector<T> out;
  for (const auto& item : v) {
    auto r = one(item);
    if (!r) return refuse(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// Once members_of succeeds, its four pointers are set, so they are followed without a test.
// Members are read in declared order, so with several bad ones the first in that order is
// reported, whatever the order in the object.
Read<MediaDestinationGrant> read_grant(const Value& v) {
  static constexpr std::array<std::string_view, 4> names{"kind", "id", "label", "route"};
  auto m = members_of(v, "MediaDestinationGrant", names);
  if (!m) return refuse(std::move(m.error()));
  MediaDestinationGrant g;
  auto kind = read_word<DestinationKind>(*(*m)[0], kind_names);
  if (!kind) return refuse(std::move(kind.error()));
  auto id = read_text(*(*m)[1]);
  if (!id) return refuse(std::move(id.error()));
  auto label = read_text(*(*m)[2]);
  if (!label) return refuse(std::move(label.error()));
  auto route = read_word<MediaRoute>(*(*m)[3], route_names);
  if (!route) return refuse(std::move(route.error()));
  return MediaDestinationGrant{*kind, std::move(*id), std::move(*label), *route};
}

// Takes both texts as they stand; the rules for ids and labels apply in normalize_policy.
Read<FriendPool> read_pool(const Value& v) {
  static constexpr std::array<std::string_view, 2> names{"poolId", "label"};
  auto m = members_of(v, "FriendPool", names);
  if (!m) return refuse(std::move(m.error()));
  auto id = read_text(*(*m)[0]);
  if (!id) return refuse(std::move(id.error()));
  auto label = read_text(*(*m)[1]);
  if (!label) return refuse(std::move(label.error()));
  return FriendPool{std::move(*id), std::move(*label)};
}

Read<RoomAudience> read_audience(const Value& v) {
  // One list per audience name, in the order of `audience_names`; the two empty ones are what lets
  // read_tagged ignore extra keys there.
  static const std::array<std::vector<std::string_view>, 3> members{
      std::vector<std::string_view>{}, std::vector<std::string_view>{},
      std::vector<std::string_view>{"pools"}};
  auto t = read_tagged(v, "RoomAudience", audience_names, members);
  if (!t) return refuse(std::move(t.error()));
  RoomAudience a;
  a.kind = static_cast<RoomAudience::Kind>(t->first);
  if (a.kind == RoomAudience::Kind::friendPools) {
    // Index 0 is valid here because read_tagged answers exactly as many members as the variant
    // lists, and friendPools lists one.
    auto pools = read_list<FriendPool>(*t->second[0], read_pool);
    if (!pools) return refuse(std::move(pools.error()));
    a.pools = std::move(*pools);
  }
  return a;
}

Read<GeneratorGrant> read_generator(const Value& v) {
  // The order inside each list fixes the indexes used below: 0 is the engine and 1 the model key,
  // or 0 is the digest.
  static const std::array<std::vector<std::string_view>, 2> members{
      std::vector<std::string_view>{"engine", "modelKey"},
      std::vector<std::string_view>{"toolSha256"}};
  auto t = read_tagged(v, "GeneratorGrant", generator_names, members);
  if (!t) return refuse(std::move(t.error()));
  // Starts from the defaults, and only the fields of the tagged kind are filled; those of the
  // other kind stay at their defaults.
  GeneratorGrant g;
  g.kind = static_cast<GeneratorGrant::Kind>(t->first);
  if (g.kind == GeneratorGrant::Kind::engineManaged) {
    auto engine = read_word<EngineKind>(*t->second[0], engine_names);
    if (!engine) return refuse(std::move(engine.error()));
    auto key = read_text(*t->second[1]);
    if (!key) return refuse(std::move(key.error()));
    g.engine = *engine;
    g.model_key = std::move(*key);
  } else {
    // Read as plain text; the prefix, length and lower-case digits are checked by
    // normalize_policy.
    auto digest = read_text(*t->second[0]);
    if (!digest) return refuse(std::move(digest.error()));
    g.tool_sha256 = std::move(*digest);
  }
  return g;
}

}  // namespace

// Checks shape and types only, so a result may still be refused by normalize_policy, for example
// for a friendPools audience with no pools or an overlong list.
std::expected<PolicyInput, std::string> read_policy(const Value& value) {
  static constexpr std::array<std::string_view, 5> names{
      "mediaDestinationGrants", "microphoneAllowed", "roomAudience", "dailyGenerationMicroCredits",
      "generatorAllowlist"};
  // The indexes below follow `names`, which has the same order as the keys write_policy emits; the
  // array form depends on it as well.
  auto m = members_of(value, "PolicyInput", names);
  if (!m) return refuse(std::move(m.error()));
  PolicyInput p;
  auto grants = read_list<MediaDestinationGrant>(*(*m)[0], read_grant);
  if (!grants) return refuse(std::move(grants.error()));
  auto microphone = rec::Codec<bool>::decode(*(*m)[1]);
  if (!microphone) return refuse(std::move(microphone.error()));
  auto audience = read_audience(*(*m)[2]);
  if (!audience) return refuse(std::move(audience.error()));
  auto ceiling = rec::Codec<std::uint64_t>::decode(*(*m)[3]);
  if (!ceiling) return refuse(std::move(ceiling.error()));
  auto generators = read_list<GeneratorGrant>(*(*m)[4], read_generator);
  if (!generators) return refuse(std::move(generators.error()));
  // The fields are filled only after all five members have been read, so a refusal leaves no
  // partly filled policy behind.
  p.media_destination_grants = std::move(*grants);
  p.microphone_allowed = *microphone;
  p.room_audience = std::move(*audience);
  p.daily_generation_micro_credits = *ceiling;
  p.generator_allowlist = std::move(*generators);
  return p;
}

}  // namespace wf::vistrel_policy
