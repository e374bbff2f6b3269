// The policy choices: every refusal of normalize_policy in the order its checks run, what
// normalizing changes and keeps, the read and written JSON forms, and the permission card's
// text and digest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "vistrel_policy/policy_card.hpp"
#include "vistrel_policy/policy_input.hpp"

namespace {

namespace vp = wf::vistrel_policy;
using vp::PolicyInput;

// The route defaults to directSealed, so a case names a route only where the route matters to it.
vp::MediaDestinationGrant grant(vp::DestinationKind kind, std::string id, std::string label,
                                vp::MediaRoute route = vp::MediaRoute::directSealed) {
  return {kind, std::move(id), std::move(label), route};
}

// Fills only the engine and its model key; the tool digest keeps its default, as it belongs to the
// other kind of generator.
vp::GeneratorGrant engine(vp::EngineKind e, std::string key) {
  vp::GeneratorGrant g;
  g.kind = vp::GeneratorGrant::Kind::engineManaged;
  g.engine = e;
  g.model_key = std::move(key);
  return g;
}

// The digest goes in unchecked, so malformed ones reach normalize_policy and are refused there.
vp::GeneratorGrant native(std::string digest) {
  vp::GeneratorGrant g;
  g.kind = vp::GeneratorGrant::Kind::nativeDigest;
  g.tool_sha256 = std::move(digest);
  return g;
}

// Builds a policy whose audience is the given pools, in the given order and with their labels
// untrimmed. The other choices keep their defaults, and tests set them afterwards.
PolicyInput friends(std::vector<vp::FriendPool> pools) {
  PolicyInput p;
  p.room_audience.kind = vp::RoomAudience::Kind::friendPools;
  p.room_audience.pools = std::move(pools);
  return p;
}

// Turns the result into one text to compare. An accepted policy gives "accepted", which matches no
// refusal message, so a missing refusal shows plainly in the failure. The error code is checked
// here once for all callers.
std::string refusal(PolicyInput p) {
  auto r = vp::normalize_policy(std::move(p));
  if (r) return "accepted";
  EXPECT_EQ(r.error().code, "vistrel_policy_invalid");
  return r.error().message;
}

const std::string digest_a = "sha256:" + std::string(64, 'a');

// One policy is changed step by step and copied into the list after each step, so the order of
// these statements is part of the test. Moving a block changes which faults the later cases carry.
TEST(PolicyNormalize, EveryRefusalInTheOrderItsChecksRun) {
  using K = vp::DestinationKind;
  struct Case {
    const char* name;
    PolicyInput input;
    const char* message;
  };
  std::vector<Case> cases;
  {
    // Each case also carries every later fault, so the earlier check must be the one that
    // answers.
    PolicyInput p;
    // With 33 grants the list is one over the limit. Their empty ids and labels are faults as
    // well, so this case shows that the size is checked before the contents.
    p.media_destination_grants.assign(33, grant(K::device, "", ""));
    p.daily_generation_micro_credits = 9'007'199'254'740'992ULL;
    cases.push_back({"list", p, "a Vistrel permission list exceeds 32 entries"});
    // A single grant with an empty id stays in place, which shows that the ceiling of 2^53 is
    // refused before the grants are looked into.
    p.media_destination_grants.assign(1, grant(K::device, "", ""));
    cases.push_back({"ceiling", p, "the daily generation ceiling exceeds the safe integer range"});
    p.daily_generation_micro_credits = 0;
    // The first grant is good and the second has both a bad id and an empty label. The answer
    // names the id, so the id is checked before the label, and the checks go past the first entry.
    p.media_destination_grants = {grant(K::device, "ok", "fine"), grant(K::device, "bad id", "")};
    cases.push_back({"grant id", p,
                     "the media destination id must be one to 128 plain ASCII identifier characters"});
    // A label of white space alone counts as no label. Both grants also share kind and id, so the
    // label is seen to be checked before the repeat.
    p.media_destination_grants = {grant(K::device, "a", " \t "), grant(K::device, "a", "b")};
    cases.push_back({"grant label", p,
                     "the media destination label must be one to 256 UTF-8 bytes without controls"});
    // Kind and id alone make a grant a repeat: these two differ in label and route and are still
    // refused.
    p.media_destination_grants = {grant(K::room, "a", "x", vp::MediaRoute::relaySealed),
                                  grant(K::room, "a", "y")};
    // The audience now asks for pools and has none, a fault that must wait until the grants have
    // passed.
    p.room_audience.kind = vp::RoomAudience::Kind::friendPools;
    cases.push_back({"grant twice", p, "a media destination appears more than once"});
    p.media_destination_grants.clear();
    cases.push_back({"no pools", p, "friend-pool audience requires one to 32 pools"});
    // The count is tested before the contents here too, since these 33 pools have empty ids and
    // labels.
    p.room_audience.pools.assign(33, {"", ""});
    cases.push_back({"33 pools", p, "friend-pool audience requires one to 32 pools"});
    p.room_audience.pools = {{"p+1", ""}};
    cases.push_back({"pool id", p, "the friend pool id must be one to 128 plain ASCII identifier characters"});
    // The tab stands between two letters, so trimming cannot remove it and it is refused as a
    // control.
    p.room_audience.pools = {{"p1", "a\tb"}};
    cases.push_back({"pool label", p, "the friend pool label must be one to 256 UTF-8 bytes without controls"});
    p.room_audience.pools = {{"p1", "a"}, {"p1", "b"}};
    // This bad digest is set while the pools still repeat, so the pool message shows that the
    // audience is checked before the generators.
    p.generator_allowlist = {native("SHA256:" + std::string(64, 'a'))};
    cases.push_back({"pool twice", p, "a friend pool appears more than once"});
    p.room_audience.pools = {{"p1", "a"}};
    cases.push_back({"native digest", p, "a native generator needs a lowercase sha256 digest"});
    p.generator_allowlist = {engine(vp::EngineKind::ollama, "")};
    cases.push_back({"model key", p, "the engine model key must be one to 128 plain ASCII identifier characters"});
    // The two equal generators have another one between them, so the repeat must be found even
    // when the two are not neighbours in the given list.
    p.generator_allowlist = {engine(vp::EngineKind::ollama, "m"), native(digest_a),
                             engine(vp::EngineKind::ollama, "m")};
    cases.push_back({"generator twice", p, "a generator appears more than once"});
  }
  for (const auto& c : cases) EXPECT_EQ(refusal(c.input), c.message) << c.name;
}

TEST(PolicyNormalize, BoundsOfIdentifiersLabelsAndTheCeiling) {
  using K = vp::DestinationKind;
  auto with_grant = [](std::string id, std::string label) {
    PolicyInput p;
    p.media_destination_grants = {grant(K::device, std::move(id), std::move(label))};
    return p;
  };
  // The letter takes two bytes, so 128 of them fill the 256-byte limit. A limit counted in
  // characters would still accept the 257-byte label below.
  const std::string two_byte = "\xC3\xA9";  // é
  std::string label_256;
  for (int i = 0; i < 128; ++i) label_256 += two_byte;
  struct Case {
    const char* name;
    PolicyInput input;
    bool accepted;
  };
  PolicyInput top;
  // The largest accepted ceiling is 2^53 - 1; the refusal test above uses 2^53, one more.
  top.daily_generation_micro_credits = 9'007'199'254'740'991ULL;
  // Ids are not trimmed, so a leading space is refused, while labels are trimmed before they are
  // measured. The label inside white space is 263 bytes as given: a space, a two-byte no-break
  // space, 256 bytes, a tab and a three-byte ideographic space, and 256 of them remain. DEL is not
  // white space, so it stays at the end of its label and is refused.
  const std::vector<Case> cases = {
      {"ceiling 2^53-1", top, true},
      {"id of 128", with_grant(std::string(128, 'a'), "l"), true},
      {"id of 129", with_grant(std::string(129, 'a'), "l"), false},
      {"every identifier character", with_grant("aZ09-./:@_", "l"), true},
      {"id with a space", with_grant("a b", "l"), false},
      {"id with a leading space", with_grant(" a", "l"), false},
      {"id with a hash", with_grant("a#", "l"), false},
      {"id with a non-ASCII letter", with_grant("a" + two_byte, "l"), false},
      {"label of 256 bytes", with_grant("a", label_256), true},
      {"label of 257 bytes", with_grant("a", label_256 + "x"), false},
      {"256 bytes inside white space", with_grant("a", " \xC2\xA0" + label_256 + "\t\xE3\x80\x80"), true},
      {"label with a C1 control", with_grant("a", "a\xC2\x85" "b"), false},
      {"label with DEL", with_grant("a", "a\x7F"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vp::normalize_policy(c.input).has_value(), c.accepted) << c.name;
  }
}

// The lists are given out of order so that each sort has work to do. Grants come out by kind, as
// device, room, gateway, and by id within a kind; pools come out by id and generators by their
// key.
TEST(PolicyNormalize, SortsTrimsAndIsIdempotent) {
  using K = vp::DestinationKind;
  PolicyInput p = friends({{"zeta", " Z "}, {"alpha", "A"}});
  p.media_destination_grants = {grant(K::gateway, "g", "G"), grant(K::device, "b", "B"),
                                grant(K::room, "a", "\xC2\xA0R "), grant(K::device, "a", "A")};
  p.generator_allowlist = {native("sha256:" + std::string(64, 'b')), native(digest_a),
                           engine(vp::EngineKind::ollama, "m"), engine(vp::EngineKind::lmStudio, "z")};
  auto n = vp::normalize_policy(p);
  ASSERT_TRUE(n) << n.error().message;
  std::vector<std::string> ids;
  for (const auto& g : n->media_destination_grants) ids.push_back(g.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "a", "g"}));
  // Index 2 is the room grant after sorting. Its label loses the no-break space in front and the
  // plain space behind.
  EXPECT_EQ(n->media_destination_grants[2].label, "R");
  EXPECT_EQ(n->room_audience.pools[0].pool_id, "alpha");
  EXPECT_EQ(n->room_audience.pools[1].label, "Z");
  std::vector<std::string> keys;
  for (const auto& g : n->generator_allowlist) keys.push_back(vp::generator_key(g));
  // The engine name counts before the model key, so LmStudio with "z" stands ahead of Ollama with
  // "m". Native digests follow the engines in text order.
  EXPECT_EQ(keys, (std::vector<std::string>{"engine:LmStudio:z", "engine:Ollama:m", "native:" + digest_a,
                                            "native:sha256:" + std::string(64, 'b')}));
  EXPECT_FALSE(*n == p) << "the same grants in another order are not equal";
  // A normalized policy must come back unchanged, so normalizing a stored one again does not alter
  // it.
  auto again = vp::normalize_policy(*n);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *n);
  auto all_off = vp::normalize_policy(vp::all_off_choices());
  ASSERT_TRUE(all_off);
  EXPECT_TRUE(*all_off == vp::all_off_choices());
}

// Each text breaks the form in one way: an upper-case prefix, upper-case digits, one digit too
// few, one too many, and no prefix at all. The accepted form is "sha256:" with exactly 64
// lower-case hex digits.
TEST(PolicyNormalize, NativeDigestsMustBeLowercaseAndWhole) {
  for (const std::string& bad : {"SHA256:" + std::string(64, 'a'), "sha256:" + std::string(64, 'A'),
                                 "sha256:" + std::string(63, 'a'), "sha256:" + std::string(65, 'a'),
                                 std::string(64, 'a')}) {
    PolicyInput p;
    p.generator_allowlist = {native(bad)};
    EXPECT_EQ(refusal(p), "a native generator needs a lowercase sha256 digest") << bad;
  }
}

TEST(PolicyReadForm, AcceptsTheDeclaredShapesAndRefusesOthers) {
  // The text must parse as JSON first, so a failure reported by read_policy concerns the shape of
  // the policy and not the syntax.
  auto read = [](const char* text) {
    auto v = wf::json::parse(text);
    EXPECT_TRUE(v) << text;
    return vp::read_policy(*v);
  };
  // The tag anywhere, a nobody audience's other keys dropped, an enumeration as {"name": null},
  // arrays in declared order.
  auto r = read(R"({"generatorAllowlist":[["engineManaged",{"lmStudio":null},"m"]],
      "mediaDestinationGrants":[["room","r","L","relaySealed"]],"microphoneAllowed":true,
      "roomAudience":{"pools":[{"poolId":"p","label":"l"}],"kind":"nobody"},
      "dailyGenerationMicroCredits":5})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->room_audience.kind, vp::RoomAudience::Kind::nobody);
  // The pools in the text are well formed but mean nothing for a nobody audience, so they must not
  // survive into the policy.
  EXPECT_TRUE(r->room_audience.pools.empty());
  EXPECT_EQ(r->generator_allowlist[0].engine, vp::EngineKind::lmStudio);
  EXPECT_EQ(r->media_destination_grants[0].route, vp::MediaRoute::relaySealed);
  // The policy and the pool are written as arrays here, so position stands for the key: grants,
  // microphone, audience, ceiling, generators. The audience stays an object because its kind is
  // found by name.
  EXPECT_TRUE(read(R"([[],false,{"kind":"friendPools","pools":[["p","l"]]},0,[]])"));

  // Each second text is only a part of the message to look for. The ceiling must be written as an
  // integer: 1.0 and 1e3 are whole numbers and still have the wrong type, while -1 has the right
  // type and a value out of range. An unknown key is refused beside friendPools, unlike the extra
  // keys beside nobody.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {R"({"mediaDestinationGrants":[],"microphoneAllowed":false,"roomAudience":{"kind":"nobody"},"dailyGenerationMicroCredits":0})",
       "missing field `generatorAllowlist`"},
      {R"({"mediaDestinationGrants":[],"microphoneAllowed":false,"roomAudience":{"kind":"nobody"},"dailyGenerationMicroCredits":0,"generatorAllowlist":[],"x":1})",
       "unknown field `x`"},
      {R"([[],null,{"kind":"nobody"},0,[]])", "invalid type: null"},
      {R"([[],false,{},0,[]])", "missing field `kind`"},
      {R"([[],false,{"kind":"everyone"},0,[]])", "unknown variant `everyone`"},
      {R"([[],false,{"kind":"friendPools","pools":[],"x":1},0,[]])", "unknown field `x`"},
      {R"([[],false,{"kind":"nobody"},-1,[]])", "invalid value"},
      {R"([[],false,{"kind":"nobody"},1.0,[]])", "invalid type"},
      {R"([[],false,{"kind":"nobody"},1e3,[]])", "invalid type"},
      {R"([[],false,{"kind":"nobody"},0])", "invalid length 4"},
      {R"([[{"kind":"device","id":"a","label":"b","route":"carrierPigeon"}],false,{"kind":"nobody"},0,[]])",
       "unknown variant `carrierPigeon`"},
  };
  for (const auto& [text, wanted] : refused) {
    auto refusal_text = read(text);
    ASSERT_FALSE(refusal_text) << text;
    EXPECT_NE(refusal_text.error().find(wanted), std::string::npos) << text << " -> " << refusal_text.error();
  }
}

TEST(PolicyWrittenForm, KeysInDeclaredOrderAndTheEscapesOfText) {
  PolicyInput p = friends({{"p", "q\"\\\x01\n"}});
  p.media_destination_grants = {grant(vp::DestinationKind::gateway, "g", "\xC3\xA9", vp::MediaRoute::gatewayPlaintextSegments)};
  p.generator_allowlist = {engine(vp::EngineKind::ollama, "m"), native(digest_a)};
  // The whole text is compared and not parsed again, because a parsed comparison would miss a
  // change in key order or spacing. Each generator writes only the keys of its own kind.
  EXPECT_EQ(*vp::compact_policy_text(p),
            R"({"mediaDestinationGrants":[{"kind":"gateway","id":"g","label":"é","route":"gatewayPlaintextSegments"}],)"
            R"("microphoneAllowed":false,"roomAudience":{"kind":"friendPools","pools":[{"poolId":"p","label":"q\"\\\u0001\n"}]},)"
            R"("dailyGenerationMicroCredits":0,"generatorAllowlist":[{"kind":"engineManaged","engine":"ollama","modelKey":"m"},)"
            R"({"kind":"nativeDigest","toolSha256":")" + digest_a + R"("}]})");
  EXPECT_EQ(*vp::compact_policy_text(vp::all_off_choices()),
            R"({"mediaDestinationGrants":[],"microphoneAllowed":false,"roomAudience":{"kind":"nobody"},"dailyGenerationMicroCredits":0,"generatorAllowlist":[]})");
}

// The card's fixed wording is kept here in full, apart from the code that renders it, so a change
// of a single word there fails the card tests.
const std::string tail_lines =
    "Engine model keys do not authenticate model weights. Native digests still require the certified "
    "runner, verifier, and C1b ceremony. Saving does not start, expose, or cancel anything.\n";
const std::string head_lines =
    "Vistrel permissions\n\nThese are saved prospective choices. Vistrel pool operations remain "
    "unavailable until native handlers enforce current policy, identity, app approval, priced "
    "reservation, and revocation.\nLocal files remain on this machine and can still be viewed without "
    "these permissions.\n\nMedia destinations:\n";

TEST(PermissionCard, TheAllOffCardWordForWord) {
  const vp::PolicyCard card = vp::render_card(vp::all_off_choices());
  EXPECT_EQ(card.schema_version, "zelph.vistrel-policy-card/1");
  EXPECT_EQ(card.rendered,
            head_lines +
                "- None\n\nMicrophone: off. A live in-use indicator is still required.\n"
                "Room audience: nobody.\n"
                "Daily generation ceiling: 0 micro-credits. This saved number is not a meter or reservation.\n"
                "Generators:\n- None\n\n" + tail_lines);
  // The digest covers exactly the rendered text, and it is bare hex, without the "sha256:" prefix
  // that tool digests carry.
  EXPECT_EQ(card.sha256, vp::sha256_hex(card.rendered));
  EXPECT_EQ(card.sha256.size(), 64u);
}

TEST(PermissionCard, EveryChoiceHasItsLineAndMovesTheDigest) {
  // Labels with quotes and brackets go into the card as they are, with no escaping. The id follows
  // in its own brackets after each label, so the second pool reads "T"w[o]" [p2].
  PolicyInput p = friends({{"p1", "One"}, {"p2", "T\"w[o]"}, {"p3", "Three"}});
  p.media_destination_grants = {
      grant(vp::DestinationKind::device, "d", "Den \"TV\" [1]"),
      grant(vp::DestinationKind::room, "r", "R", vp::MediaRoute::relaySealed),
      grant(vp::DestinationKind::gateway, "g", "G", vp::MediaRoute::gatewayPlaintextSegments)};
  p.microphone_allowed = true;
  p.daily_generation_micro_credits = 9'007'199'254'740'991ULL;
  p.generator_allowlist = {engine(vp::EngineKind::lmStudio, "qwen"), engine(vp::EngineKind::ollama, "llama"),
                           native(digest_a)};
  const vp::PolicyCard card = vp::render_card(p);
  EXPECT_EQ(card.rendered,
            head_lines +
                "- Device \"Den \"TV\" [1]\" [d] \u2014 this choice requires a path sealed directly to the destination\n"
                "- Room \"R\" [r] \u2014 this choice requires media sealed from the relay\n"
                "- Gateway \"G\" [g] \u2014 the gateway sees the media segments in plaintext\n\n"
                "Microphone: saved as allowed. A live in-use indicator is still required.\n"
                "Room audience: friends from \"One\" [p1], \"T\"w[o]\" [p2], \"Three\" [p3].\n"
                "Daily generation ceiling: 9007199254740991 micro-credits. This saved number is not a meter or reservation.\n"
                "Generators:\n"
                "- Engine-managed LM Studio model [qwen]; the key is an engine claim, not an authenticated weight digest\n"
                "- Engine-managed Ollama model [llama]; the key is an engine claim, not an authenticated weight digest\n"
                "- Native tool [" + digest_a + "]; certified runner and verifier checks remain required\n\n" + tail_lines);
  // Any change moves the digest; the same choices give the same one.
  EXPECT_EQ(vp::render_card(p).sha256, card.sha256);
  PolicyInput owner = vp::all_off_choices();
  owner.room_audience.kind = vp::RoomAudience::Kind::ownerDevices;
  EXPECT_NE(vp::render_card(owner).rendered.find("Room audience: authenticated owner devices.\n"), std::string::npos);
  PolicyInput changed = p;
  // Only the route of the room grant changes. The digest can tell because each route has its own
  // sentence in the card.
  changed.media_destination_grants[1].route = vp::MediaRoute::directSealed;
  EXPECT_NE(vp::render_card(changed).sha256, card.sha256);
  // Starting again from the full policy leaves the ceiling as the only difference, one
  // micro-credit lower, so the digest moves for that reason alone.
  changed = p;
  changed.daily_generation_micro_credits -= 1;
  EXPECT_NE(vp::render_card(changed).sha256, card.sha256);
}

// The card tests compare a digest with this same function, so it is tied here to the known SHA-256
// values of the empty text and "abc".
TEST(PermissionCard, Sha256OfKnownBytes) {
  EXPECT_EQ(vp::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(vp::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
