// The strict readings of the handoff's peers, case by case: the daemon's answers to the owner's
// requests, the gateway's status and revoke answers, and the gateway's prepare review (with the
// revoke a refused review gets when it names a handoff).

#include <gtest/gtest.h>

#include <functional>

#include "handoff_kit.hpp"
#include "vistrel/handoff_gateway.hpp"
#include "vistrel/handoff_prepare.hpp"
#include "vistrel/handoff_status.hpp"

namespace {

using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::HandoffKit;
namespace handoff = wf::vistrel::handoff;

// Lower case matters here: the revoke test upper-cases this id to get one that must be refused,
// and the gateway tests build both the request path and the scripted answers from it, so asked and
// answered ids agree unless a row changes one.
const std::string request_id = "7a0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c";

// The table drives owner_status alone; approve and revoke follow with the accepted answer, and are
// checked by what they send as well as by what they return.
TEST(HandoffRules, TheDaemonsAnswersToTheOwnersRequests) {
  HandoffKit kit;
  // The `more` member is not one the caller asks for, yet the whole answer is expected back, so
  // unknown members of an ok answer have to survive the reading unchanged.
  const Value ok_answer{{"schemaVersion", "zelph.agent-control/1"}, {"status", "ok"}, {"destinations", Value::array()},
                        {"more", {{"kept", true}}}};
  // Keeping the expectation as a Result lets one comparison cover both outcomes: the full value on
  // success, the exact code on refusal.
  struct Row {
    Value answer;
    wf::Result<Value> expected;
  };
  // Three outcomes are told apart. A refusal with a well-formed code passes that code on. A
  // refusal whose code is missing, 97 letters long, or holds a dash or a space becomes
  // vistrel_handoff_unavailable, so odd text never reaches the caller. An answer of another schema
  // version, an empty object or an array is vistrel_handoff_invalid_response. The table does not
  // pin the longest accepted code, only that 97 is too long.
  const std::vector<Row> rows = {
      {ok_answer, ok_answer},
      {{{"schemaVersion", "zelph.agent-control/1"}, {"status", "refused"}, {"code", "vistrel_handoff_stale"}},
       wf::fail("vistrel_handoff_stale")},
      {{{"schemaVersion", "zelph.agent-control/1"}, {"status", "refused"}, {"code", std::string(97, 'a')}},
       wf::fail("vistrel_handoff_unavailable")},
      {{{"schemaVersion", "zelph.agent-control/1"}, {"status", "refused"}, {"code", "has-dash"}},
       wf::fail("vistrel_handoff_unavailable")},
      {{{"schemaVersion", "zelph.agent-control/1"}, {"status", "refused"}, {"code", "has space"}},
       wf::fail("vistrel_handoff_unavailable")},
      {{{"schemaVersion", "zelph.agent-control/1"}, {"status", "refused"}}, wf::fail("vistrel_handoff_unavailable")},
      {{{"schemaVersion", "zelph.agent-control/2"}, {"status", "ok"}}, wf::fail("vistrel_handoff_invalid_response")},
      {Value::object(), wf::fail("vistrel_handoff_invalid_response")},
      {Value::array({1}), wf::fail("vistrel_handoff_invalid_response")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(wf::json::compact(row.answer));
    kit.agent.on("vistrel-handoff-status", AgentAnswer::json(row.answer));
    EXPECT_EQ(handoff::owner_status(kit.owner_link()), row.expected);
  }
  // Approve sends the four arguments unchanged inside `vistrel`; acknowledged false included.
  kit.agent.on("vistrel-handoff-approve", AgentAnswer::json(ok_answer));
  // The status calls above are in the request log too; without this the count of one below would
  // not hold.
  kit.agent.clear_requests();
  EXPECT_TRUE(handoff::owner_approve(kit.owner_link(), "tok", "req", "card", false));
  const auto sent = kit.agent.requests();
  // Fatal on purpose, since the next check indexes sent[0].
  ASSERT_EQ(sent.size(), 1u);
  // Comparing the whole object, not member by member, also catches an argument that was added or
  // renamed on the way.
  EXPECT_EQ((*sent[0].parsed)["vistrel"],
            (Value{{"appTokenId", "tok"}, {"requestId", "req"}, {"cardSha256", "card"}, {"acknowledged", false}}));
  // Revoke asks the daemon first, then refuses an upper-case id locally.
  kit.agent.on("vistrel-handoff-revoke", AgentAnswer::json(ok_answer));
  kit.agent.clear_requests();
  std::string upper = request_id;
  // The cast to unsigned char is required because std::toupper is undefined for negative values.
  // Digits and hyphens come back unchanged, so only the hex letters differ from request_id.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(handoff::owner_revoke(kit.owner_link(), upper).error(), "vistrel_handoff_invalid_request");
  // One logged request next to a local refusal is what proves the order: a check made before the
  // call would leave the count at 0.
  EXPECT_EQ(kit.agent.requests().size(), 1u);
}

// Status answers are changed one rule at a time from a good operation, then a refusal, a wrong
// token and the revoke answers are tried on the same connection. The gateway script is set again
// before each call that should reach it.
TEST(HandoffRules, TheGatewaysStatusAndRevokeAnswers) {
  HandoffKit kit;
  auto client = kit.connected_client();
  const std::string token = client->view()["tokenId"];
  const std::string path = "/v1/app/vistrel/handoff/" + request_id;
  // Offset 3 of 10 leaves room on both sides, so a row can break the range by changing a single
  // number.
  const Value good_op{{"schemaVersion", "zelph.vistrel-handoff-status/1"}, {"status", "uploading"},
                      {"requestId", request_id}, {"nextOffset", 3}, {"totalBytes", 10}};
  // Wraps an operation in the members the gateway's ok answer has; it takes any JSON value, which
  // the array form row relies on.
  auto envelope = [](Value op) {
    return Value{{"schemaVersion", "zelph.app-gateway/1"}, {"status", "ok"}, {"operation", std::move(op)}};
  };
  // Works on a copy of good_op, so a row's change cannot leak into the next. It can only set a
  // member; removing one, or changing two, is done separately.
  auto with = [&](const char* key, Value value) {
    Value op = good_op;
    op[key] = std::move(value);
    return envelope(op);
  };
  // 2^40, or 1,099,511,627,776, is the largest total accepted. The 64-bit operand is needed
  // because shifting a plain 32-bit int by 40 is undefined.
  const std::uint64_t top = std::uint64_t{1} << 40;
  struct Row {
    const char* name;
    Value answer;
    bool accepted;
  };
  // Built by hand because `with` cannot take a member away.
  Value missing_id = good_op;
  missing_id.erase("requestId");
  Value extra_envelope = envelope(good_op);
  extra_envelope["extra"] = 1;
  // The range is inclusive: an offset equal to the total passes (both 2^40), while 11 of 10 fails,
  // as do a total of 0 and one of 2^40 + 1. The status decides whether an offset may be there:
  // ticket-ready needs null, so changing only the status of good_op leaves offset 3 and is
  // refused. The array form lists the same five values in the order schemaVersion, status,
  // requestId, nextOffset, totalBytes. Extra members are refused at both levels, unlike in the
  // daemon's answers above.
  const std::vector<Row> rows = {
      {"good", envelope(good_op), true},
      {"array form", envelope(Value::array({"zelph.vistrel-handoff-status/1", "uploading", request_id, 3, 10})), true},
      {"top of the range", [&] { Value op = good_op; op["nextOffset"] = top; op["totalBytes"] = top; return envelope(op); }(), true},
      {"ticket-ready without offset", [&] { Value op = good_op; op["status"] = "ticket-ready"; op["nextOffset"] = nullptr; return envelope(op); }(), true},
      {"another request", with("requestId", "8a0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c"), false},
      {"no request id", envelope(missing_id), false},
      {"offset past total", with("nextOffset", 11), false},
      {"total 0", with("totalBytes", 0), false},
      {"total past the limit", with("totalBytes", top + 1), false},
      {"ticket-ready with an offset", with("status", "ticket-ready"), false},
      {"unknown status", with("status", "idle"), false},
      {"extra operation key", with("extra", 1), false},
      {"extra envelope key", extra_envelope, false},
      {"negative offset", with("nextOffset", -1), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kit.gateway->script("GET", path, {.status = 200, .body = wf::json::compact(row.answer)});
    auto op = handoff::remote_status(*client, request_id, token);
    if (row.accepted) {
      EXPECT_TRUE(op) << op.error();
    } else {
      EXPECT_EQ(op.error(), "vistrel_handoff_invalid_response");
    }
  }
  // A well-formed refusal keeps its own code even with HTTP status 404; it must not be flattened
  // into vistrel_handoff_invalid_response.
  kit.gateway->script("GET", path, {.status = 404, .body = R"({"schemaVersion":"zelph.app-gateway/1","status":"refused","code":"vistrel_handoff_expired"})"});
  EXPECT_EQ(handoff::remote_status(*client, request_id, token).error(), "vistrel_handoff_expired");
  // Another app token than the connection holds is refused before anything is sent.
  EXPECT_EQ(handoff::remote_status(*client, request_id, "other").error(), "vistrel_app_credential_changed");

  // The empty Status is success. Only `revoked` being true, with no member beside it, counts; an
  // ok status that says false is treated as a malformed answer, not as a revoke that happened.
  const std::vector<std::pair<std::string, wf::Status>> revokes = {
      {R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","revoked":true})", {}},
      {R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","revoked":false})", wf::fail("vistrel_handoff_invalid_response")},
      {R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","revoked":true,"also":1})", wf::fail("vistrel_handoff_invalid_response")},
  };
  for (const auto& [body, expected] : revokes) {
    kit.gateway->script("DELETE", path, {.status = 200, .body = body});
    EXPECT_EQ(handoff::revoke_remote(*client, request_id, token), expected) << body;
  }
}

// Each row alters one thing in a complete answer and checks three results: whether prepare accepts
// it, how many DELETE requests it caused, and, for a refusal, the phase left in the slot.
TEST(HandoffRules, APreparedReviewMustMatchWhatWasAskedAndPrepared) {
  // The size given here has to equal `sizeBytes` in the review below, or the good row would fail.
  HandoffKit kit(1'000);
  auto client = kit.connected_client();
  const std::string token = client->view()["tokenId"];
  // The review must repeat this file's digest, so it is taken from the window and not written out.
  const auto ready = kit.window->ready_file();
  // All 19 members are present and valid together. Token, digest, size and device id come from the
  // same sources prepare uses, and the clock must agree with that of the prepared file: the row
  // that only turns `paused` into `playing` is refused.
  const Value review{{"schemaVersion", "zelph.vistrel-handoff-review/1"},
                     {"status", "review-required"},
                     {"requestId", request_id},
                     {"appTokenId", token},
                     {"fileSha256", ready.sha256},
                     {"sizeBytes", 1'000},
                     {"mime", "video/mp4"},
                     {"sourceClock", {{"state", "paused"}, {"timeMs", 42'000}, {"width", 1920}, {"height", 1080}, {"fileGenerationId", "gen-1"}}},
                     {"destinationDeviceId", wf::test::destination_id},
                     {"destinationLabel", "Owner headset"},
                     {"threadId", "9a0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c"},
                     {"gatewayOrigin", "http://127.0.0.1:8080"},
                     {"gatewayPlaintext", true},
                     {"uploadTtlSeconds", 600},
                     {"ticketTtlSeconds", 120},
                     {"leaseTtlSeconds", 1800},
                     {"policyPreview", Value::object()},
                     {"rendered", "card"},
                     {"cardSha256", "sha256:" + std::string(64, 'c')}};
  // Returns a function that is called long after `set` has returned, so it captures by value. The
  // key is copied as a pointer only, which holds because the callers pass string literals.
  auto set = [](const char* key, Value value) {
    return [key, value](Value& answer) { answer["review"][key] = value; };
  };
  struct Row {
    const char* name;
    // Receives the whole answer and not just the review, so a row can also damage the envelope
    // around it.
    std::function<void(Value&)> change;
    bool accepted;
    // Separate from `accepted` because a refusal is not always followed by a revoke: it takes a
    // usable request id to name what should be revoked.
    bool revoked;
  };
  // The label limit counts bytes, not characters: 128 times a two-byte character is 256 and
  // passes, 257 letters fail. U+0085 is a control character written as the two bytes C2 85, so a
  // check for ASCII controls alone would miss it. The lifetimes must be exactly 600, 120 and 1800
  // seconds, as one second more or less is refused. In the last row the id is no UUID, so the
  // review is refused and no DELETE may go out.
  const std::vector<Row> rows = {
      {"good", [](Value&) {}, true, false},
      // 128 two-byte characters: 256 bytes.
      {"label of 256 bytes", set("destinationLabel", [] { std::string t; for (int i = 0; i < 128; ++i) t += "\xc3\xa9"; return t; }()), true, false},
      {"upload ttl 601", set("uploadTtlSeconds", 601), false, true},
      {"ticket ttl 119", set("ticketTtlSeconds", 119), false, true},
      {"lease ttl 3600", set("leaseTtlSeconds", 3600), false, true},
      {"not plaintext", set("gatewayPlaintext", false), false, true},
      {"empty card", set("rendered", ""), false, true},
      {"preview a list", set("policyPreview", Value::array()), false, true},
      {"upper-case card digest", set("cardSha256", "sha256:" + std::string(64, 'C')), false, true},
      {"label of 257 bytes", set("destinationLabel", std::string(257, 'a')), false, true},
      {"label with a line feed", set("destinationLabel", "Owner\nheadset"), false, true},
      {"label with U+0085", set("destinationLabel", "Owner\xc2\x85headset"), false, true},
      {"public origin", set("gatewayOrigin", "http://203.0.113.9:80"), false, true},
      {"another app token", set("appTokenId", "other"), false, true},
      {"another clock", set("sourceClock", Value{{"state", "playing"}, {"timeMs", 42'000}, {"width", 1920}, {"height", 1080}, {"fileGenerationId", "gen-1"}}), false, true},
      {"extra review member", set("extra", 1), false, true},
      {"extra envelope member", [](Value& answer) { answer["extra"] = 1; }, false, true},
      {"request id not a UUID", set("requestId", "not-a-uuid"), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops the answers of the row before, so a prepare can only meet the one scripted for its own
    // row.
    kit.gateway->clear_scripts();
    Value answer{{"schemaVersion", "zelph.app-gateway/1"}, {"status", "ok"}, {"review", review}};
    row.change(answer);
    kit.gateway->script("POST", "/v1/app/vistrel/handoff/prepare", {.status = 200, .body = wf::json::compact(answer)});
    // Scripted for accepted rows as well, so a revoke that should not happen shows up in the count
    // and not as an unanswered request.
    kit.gateway->script("DELETE", "/v1/app/vistrel/handoff/" + request_id,
                        {.status = 200, .body = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","revoked":true})"});
    // The request log may still hold DELETEs from earlier rows; only the difference belongs to
    // this one.
    const auto deletes_before = kit.gateway->requests("/v1/app/vistrel/handoff/" + request_id).size();
    // Gives each row its own prepared file, so none depends on what the previous prepare did with
    // its file.
    kit.inject_prepared_file();
    auto view = handoff::prepare(*client, wf::test::destination_id);
    const auto deletes = kit.gateway->requests("/v1/app/vistrel/handoff/" + request_id).size() - deletes_before;
    if (row.accepted) {
      ASSERT_TRUE(view) << view.error();
      // 19 is the full member count of the review above: nothing is dropped before the page sees
      // it.
      EXPECT_EQ((*view)["review"].size(), 19u);
      EXPECT_EQ(deletes, 0u);
      // Ends the accepted handoff so that the next row can start. The DELETE count was taken
      // before this, so whatever the cancel sends is not charged to the row.
      ASSERT_TRUE(handoff::handoff_cancel(*client));
    } else {
      EXPECT_EQ(view.error(), "vistrel_handoff_invalid_response");
      EXPECT_EQ(deletes, row.revoked ? 1u : 0u);
      EXPECT_EQ(HandoffKit::slot_phase(), -1);
    }
  }
}

}  // namespace
