/*
 * Writes the choices as ordered JSON and brings a proposed set to one trimmed, sorted form.
 * normalize_policy checks list sizes and the ceiling first, then works through destinations,
 * audience and generators in turn, and last measures the compact text that write_policy yields.
 * Within a list, ids and labels are checked and trimmed before the sort, and the sort runs before
 * the duplicate check, because that check compares neighbours only. The first broken rule ends the
 * work with its own message.
 */
#include "policy_input.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/white_space.hpp"

namespace wf::vistrel_policy {

namespace {

using Ordered = json::Ordered;

// One Unicode scalar value decoded from UTF-8 at `i`, with its width; nothing when the bytes
// there are not well-formed UTF-8.
struct Decoded {
  char32_t value;
  std::size_t width;
};

// The caller must pass `i` inside the text, since the first byte is read unchecked. For the bytes
// E2 82 AC the lead gives 2, the next byte makes 0x82 and the last makes 0x20AC, answered with
// width 3.
std::optional<Decoded> decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t need = 0;
  char32_t value = 0;
  // C0 and C1 are left out because they could only start overlong forms, and leads above F4
  // because they would pass U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  // Needs the lead and all its continuation bytes inside the text: with need 2, at least three
  // bytes must remain, or the loop would read past the end.
  if (s.size() - i <= need) return std::nullopt;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr std::array<char32_t, 4> least{0, 0x80, 0x800, 0x10000};
  // Indexed by the number of continuation bytes. E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong; ED A0 80 decodes to 0xD800 and is refused as a surrogate.
  if (value < least[need] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{value, need + 1};
}

// Works on decoded values, not bytes: U+0085 is stored as C2 85, and a bare byte test for 0x80 to
// 0x9F would also hit the middle of ordinary characters.
bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool id_byte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '-' ||
         b == '.' || b == '/' || b == ':' || b == '@' || b == '_';
}

// 71 is the 7 characters of the prefix plus 64 digits. Upper-case digits are refused, so one
// digest has one spelling and duplicates compare equal as text.
bool lowercase_digest(std::string_view text) {
  if (text.size() != 71 || !text.starts_with("sha256:")) return false;
  return std::ranges::all_of(text.substr(7), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

constexpr std::string_view audience_name(RoomAudience::Kind kind) {
  switch (kind) {
    case RoomAudience::Kind::nobody: return "nobody";
    case RoomAudience::Kind::ownerDevices: return "ownerDevices";
    case RoomAudience::Kind::friendPools: return "friendPools";
  }
  // Reached only by a value outside the enumeration; it answers the narrowest audience.
  return "nobody";
}

}  // namespace

std::string_view destination_kind_name(DestinationKind kind) {
  switch (kind) {
    case DestinationKind::device: return "device";
    case DestinationKind::room: return "room";
    case DestinationKind::gateway: return "gateway";
  }
  return "device";
}

std::string_view media_route_name(MediaRoute route) {
  switch (route) {
    case MediaRoute::directSealed: return "directSealed";
    case MediaRoute::relaySealed: return "relaySealed";
    case MediaRoute::gatewayPlaintextSegments: return "gatewayPlaintextSegments";
  }
  return "directSealed";
}

std::string_view engine_name(EngineKind engine) {
  return engine == EngineKind::ollama ? "ollama" : "lmStudio";
}

PolicyInput all_off_choices() { return PolicyInput{}; }

// The order of the assignments is the order of the keys in the text, so moving one changes the
// bytes. The names written here must stay the ones read_policy accepts.
Ordered write_policy(const PolicyInput& policy) {
  Ordered grants = Ordered::array();
  for (const auto& g : policy.media_destination_grants) {
    Ordered one = Ordered::object();
    one["kind"] = destination_kind_name(g.kind);
    one["id"] = g.id;
    one["label"] = g.label;
    one["route"] = media_route_name(g.route);
    grants.push_back(std::move(one));
  }
  Ordered audience = Ordered::object();
  audience["kind"] = audience_name(policy.room_audience.kind);
  // Pools are written for friendPools alone, which matches the reader: that is the only audience
  // with a member besides its tag.
  if (policy.room_audience.kind == RoomAudience::Kind::friendPools) {
    Ordered pools = Ordered::array();
    for (const auto& p : policy.room_audience.pools) {
      Ordered one = Ordered::object();
      one["poolId"] = p.pool_id;
      one["label"] = p.label;
      pools.push_back(std::move(one));
    }
    audience["pools"] = std::move(pools);
  }
  Ordered generators = Ordered::array();
  for (const auto& g : policy.generator_allowlist) {
    Ordered one = Ordered::object();
    // Only the fields of the grant's own kind are written; the fields of the other kind do not
    // reach the text.
    if (g.kind == GeneratorGrant::Kind::engineManaged) {
      one["kind"] = "engineManaged";
      one["engine"] = engine_name(g.engine);
      one["modelKey"] = g.model_key;
    } else {
      one["kind"] = "nativeDigest";
      one["toolSha256"] = g.tool_sha256;
    }
    generators.push_back(std::move(one));
  }
  Ordered out = Ordered::object();
  out["mediaDestinationGrants"] = std::move(grants);
  out["microphoneAllowed"] = policy.microphone_allowed;
  out["roomAudience"] = std::move(audience);
  out["dailyGenerationMicroCredits"] = policy.daily_generation_micro_credits;
  out["generatorAllowlist"] = std::move(generators);
  return out;
}

std::expected<std::string, std::string> compact_policy_text(const PolicyInput& policy) {
  try {
    // The writer throws on text that is not UTF-8; the catch turns that into a returned message,
    // so callers need no handler of their own.
    return write_policy(policy).dump();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The text before the model key is fixed for each engine, so a colon inside the key cannot make
// two different grants collide. An Ollama grant for `a:b` gives `engine:Ollama:a:b`. The engine
// spelling here differs from the JSON one and decides the sort order.
std::string generator_key(const GeneratorGrant& grant) {
  if (grant.kind == GeneratorGrant::Kind::nativeDigest) return "native:" + grant.tool_sha256;
  return std::string("engine:") + (grant.engine == EngineKind::ollama ? "Ollama" : "LmStudio") +
         ":" + grant.model_key;
}

PolicyStatus validate_id(std::string_view text, std::string_view what) {
  const bool ok = !text.empty() && text.size() <= 128 &&
                  std::ranges::all_of(text, [](char c) { return id_byte(static_cast<unsigned char>(c)); });
  if (ok) return {};
  return policy_fail(code::invalid, "the " + std::string(what) +
                                        " must be one to 128 plain ASCII identifier characters");
}

PolicyStatus normalize_label(std::string& label, std::string_view what) {
  // Trimming comes before measuring, so outer white space does not count towards the 256 bytes.
  // The caller's string is changed even when the label is then refused.
  label = std::string(trim_white_space(label));
  bool ok = !label.empty() && label.size() <= 256;
  for (std::size_t i = 0; ok && i < label.size();) {
    auto one = decode_at(label, i);
    if (!one || control(one->value)) ok = false;
    else i += one->width;
  }
  if (ok) return {};
  return policy_fail(code::invalid,
                     "the " + std::string(what) + " must be one to 256 UTF-8 bytes without controls");
}

// Takes the choices by value and edits that copy, so the caller sees either the whole normal form
// or an error, not a half-changed policy.
PolicyResult<PolicyInput> normalize_policy(PolicyInput policy) {
  auto& grants = policy.media_destination_grants;
  auto& generators = policy.generator_allowlist;
  // Exactly 32 entries pass. Checking the counts first bounds the validation and sorting below.
  if (grants.size() > max_list_entries || generators.size() > max_list_entries) {
    return policy_fail(code::invalid, "a Vistrel permission list exceeds 32 entries");
  }
  // Above 2^53 - 1 a reader that holds JSON numbers as doubles can no longer tell neighbouring
  // integers apart.
  if (policy.daily_generation_micro_credits > max_safe_integer) {
    return policy_fail(code::invalid, "the daily generation ceiling exceeds the safe integer range");
  }
  for (auto& g : grants) {
    if (auto ok = validate_id(g.id, "media destination id"); !ok) return std::unexpected(ok.error());
    if (auto ok = normalize_label(g.label, "media destination label"); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (grants.size() >= 2) {
    // Kind and id lead the comparison so that equal pairs end up side by side for the check below.
    // Kinds sort in the order the enumeration declares them.
    std::ranges::stable_sort(grants, [](const MediaDestinationGrant& a, const MediaDestinationGrant& b) {
      return std::tie(a.kind, a.id, a.label, a.route) < std::tie(b.kind, b.id, b.label, b.route);
    });
    for (std::size_t i = 1; i < grants.size(); ++i) {
      // Label and route do not count towards identity: device `a` by directSealed and device `a`
      // by relaySealed are refused together, while device `a` and room `a` may both stand.
      if (grants[i].kind == grants[i - 1].kind && grants[i].id == grants[i - 1].id) {
        return policy_fail(code::invalid, "a media destination appears more than once");
      }
    }
  }
  if (policy.room_audience.kind == RoomAudience::Kind::friendPools) {
    auto& pools = policy.room_audience.pools;
    if (pools.empty() || pools.size() > max_list_entries) {
      return policy_fail(code::invalid, "friend-pool audience requires one to 32 pools");
    }
    for (auto& p : pools) {
      if (auto ok = validate_id(p.pool_id, "friend pool id"); !ok) return std::unexpected(ok.error());
      if (auto ok = normalize_label(p.label, "friend pool label"); !ok) {
        return std::unexpected(ok.error());
      }
    }
    std::ranges::stable_sort(pools, [](const FriendPool& a, const FriendPool& b) {
      return std::tie(a.pool_id, a.label) < std::tie(b.pool_id, b.label);
    });
    for (std::size_t i = 1; i < pools.size(); ++i) {
      if (pools[i].pool_id == pools[i - 1].pool_id) {
        return policy_fail(code::invalid, "a friend pool appears more than once");
      }
    }
  } else {
    // Leftover pools are dropped because the written form omits them; otherwise two policies with
    // the same text could compare unequal.
    policy.room_audience.pools.clear();
  }
  for (const auto& g : generators) {
    if (g.kind == GeneratorGrant::Kind::nativeDigest) {
      if (!lowercase_digest(g.tool_sha256)) {
        return policy_fail(code::invalid, "a native generator needs a lowercase sha256 digest");
      }
    } else if (auto ok = validate_id(g.model_key, "engine model key"); !ok) {
      return std::unexpected(ok.error());
    }
  }
  // Byte order of the keys puts LmStudio grants before Ollama ones, and both before native
  // digests.
  std::ranges::stable_sort(generators, [](const GeneratorGrant& a, const GeneratorGrant& b) {
    return generator_key(a) < generator_key(b);
  });
  for (std::size_t i = 1; i < generators.size(); ++i) {
    if (generator_key(generators[i]) == generator_key(generators[i - 1])) {
      return policy_fail(code::invalid, "a generator appears more than once");
    }
  }
  // Measured last, on the normal form, so the limit applies to the trimmed labels and includes the
  // JSON punctuation and escapes. Exactly 65,536 bytes pass.
  auto text = compact_policy_text(policy);
  if (!text) return policy_fail(code::invalid, text.error());
  if (text->size() > max_policy_bytes) return policy_fail(code::invalid, "the policy exceeds 64 KiB");
  return policy;
}

}  // namespace wf::vistrel_policy
