/*
 * Turns policy choices into the plain text card a person reads, with a SHA-256 digest of exactly
 * that text, and writes cards and previews as JSON. render_card gathers the text line by line with
 * the help of the word functions, joins the lines and hashes the result. The digest covers the
 * wording too, so editing any sentence here changes the digest of each card.
 */
#include "policy_card.hpp"

#include <openssl/evp.h>

#include <array>
#include <vector>

namespace wf::vistrel_policy {

namespace {

// The switch has no default, so a compiler that checks enums can point out a kind added later. The
// return after it serves only values outside the enum.
std::string_view kind_word(DestinationKind kind) {
  switch (kind) {
    case DestinationKind::device: return "Device";
    case DestinationKind::room: return "Room";
    case DestinationKind::gateway: return "Gateway";
  }
  return "Device";
}

std::string_view route_words(MediaRoute route) {
  switch (route) {
    case MediaRoute::directSealed:
      return "this choice requires a path sealed directly to the destination";
    case MediaRoute::relaySealed: return "this choice requires media sealed from the relay";
    case MediaRoute::gatewayPlaintextSegments:
      return "the gateway sees the media segments in plaintext";
  }
  return "";
}

// Two pools give: friends from "Book club" [p1], "Team" [p2]. The id stands beside the label so
// that two pools with the same label can still be told apart.
std::string audience_words(const RoomAudience& audience) {
  switch (audience.kind) {
    case RoomAudience::Kind::nobody: return "nobody";
    case RoomAudience::Kind::ownerDevices: return "authenticated owner devices";
    case RoomAudience::Kind::friendPools: break;
  }
  std::string out = "friends from ";
  for (std::size_t i = 0; i < audience.pools.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + audience.pools[i].label + "\" [" + audience.pools[i].pool_id + "]";
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  // The buffer has room for the longest digest the library knows; length says how many bytes were
  // filled, which is 32 for SHA-256 and gives 64 characters.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0xAF gives 10 and then 15, written as "af".
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0F]);
  }
  return out;
}

// Grants and generators appear in the order they have in the choices, so equal choices in equal
// order give the same text and digest. An empty list is shown as "- None" rather than left out, so
// the reader sees that nothing was granted.
PolicyCard render_card(const PolicyInput& choices) {
  std::vector<std::string> lines{
      "Vistrel permissions",
      "",
      "These are saved prospective choices. Vistrel pool operations remain unavailable until "
      "native handlers enforce current policy, identity, app approval, priced reservation, and "
      "revocation.",
      "Local files remain on this machine and can still be viewed without these permissions.",
      "",
      "Media destinations:",
  };
  for (const auto& g : choices.media_destination_grants) {
    lines.push_back("- " + std::string(kind_word(g.kind)) + " \"" + g.label + "\" [" + g.id +
                    "] \u2014 " + std::string(route_words(g.route)));
  }
  if (choices.media_destination_grants.empty()) lines.emplace_back("- None");
  lines.emplace_back("");
  lines.push_back(std::string("Microphone: ") +
                  (choices.microphone_allowed ? "saved as allowed" : "off") +
                  ". A live in-use indicator is still required.");
  lines.push_back("Room audience: " + audience_words(choices.room_audience) + ".");
  // The ceiling is printed as a whole number of micro-credits, without conversion or grouping:
  // 2500000 appears as 2500000.
  lines.push_back("Daily generation ceiling: " +
                  std::to_string(choices.daily_generation_micro_credits) +
                  " micro-credits. This saved number is not a meter or reservation.");
  lines.emplace_back("Generators:");
  for (const auto& g : choices.generator_allowlist) {
    if (g.kind == GeneratorGrant::Kind::engineManaged) {
      lines.push_back(std::string("- Engine-managed ") +
                      (g.engine == EngineKind::ollama ? "Ollama" : "LM Studio") + " model [" +
                      g.model_key +
                      "]; the key is an engine claim, not an authenticated weight digest");
    } else {
      lines.push_back("- Native tool [" + g.tool_sha256 +
                      "]; certified runner and verifier checks remain required");
    }
  }
  if (choices.generator_allowlist.empty()) lines.emplace_back("- None");
  lines.emplace_back("");
  lines.emplace_back(
      "Engine model keys do not authenticate model weights. Native digests still require the "
      "certified runner, verifier, and C1b ceremony. Saving does not start, expose, or cancel "
      "anything.");
  // Each line ends in a line feed, including the last, and an empty entry becomes a blank line.
  // These line feeds are part of the hashed text.
  std::string rendered;
  for (const auto& line : lines) {
    rendered += line;
    rendered += '\n';
  }
  // The digest starts empty and is filled in next. It has to be computed from card.rendered,
  // because the local string has been moved from by then.
  PolicyCard card{std::string(card_schema), std::move(rendered), {}};
  card.sha256 = sha256_hex(card.rendered);
  return card;
}

// Writes the digest stored in the card and does not compute it again, so a card whose text is
// changed after render_card would carry a digest that no longer fits.
json::Ordered write_card(const PolicyCard& card) {
  json::Ordered out = json::Ordered::object();
  out["schemaVersion"] = card.schema_version;
  out["rendered"] = card.rendered;
  out["sha256"] = card.sha256;
  return out;
}

// Puts the configured and the effective choices side by side with the card. The ordered object
// keeps the keys in the order assigned here.
json::Ordered write_preview(const PolicyPreview& preview) {
  json::Ordered out = json::Ordered::object();
  out["version"] = write_version(preview.version);
  out["configured"] = write_policy(preview.configured);
  out["effective"] = write_effective(preview.effective);
  out["card"] = write_card(preview.card);
  return out;
}

}  // namespace wf::vistrel_policy
