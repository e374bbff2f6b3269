// The Vistrel app's connection against the fake gateway and the fake daemon sharing one app
// registry: requested, pending, delivered and connected, then revoked by the owner; the
// capabilities read with the token; disconnect in every state; and the token and the poll
// secret nowhere in an answer, a view or a log.

#include <gtest/gtest.h>

#include <concepts>

#include <thread>

#include "gateway_client_kit.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::GatewayKit;

// Each test acts as the owner by changing the fake registry directly, or scripts an answer from
// the gateway or the daemon, then calls the client and checks the view it returns. A registry
// change reaches the client only through a later call such as poll(), so the order of change and
// poll matters throughout. A view carries the phase, the custody of the token and, after a failed
// step, a refusal. The requests recorded by both fakes show what was sent and, just as much, what
// was not.
std::string phase(const Value& view) { return view["phase"].get<std::string>(); }

// Every text the client showed, to look for secrets in.
struct Shown {
  std::string all;
  // Error texts are collected along with answers, since a secret could leak through either.
  void add(const wf::Result<Value>& answer) {
    all += answer ? wf::json::compact(*answer) : answer.error();
    all += "\n";
  }
  // The capabilities record, in its declared order.
  template <class T>
    requires std::same_as<T, wf::json::Ordered>
  void add(const wf::Result<T>& answer) {
    // The constraint admits Ordered alone, so a Result<Value> takes the overload above.
    all += answer ? wf::json::compact(*answer) : answer.error();
    all += "\n";
  }
};

TEST(AppConnection, RequestedPendingDeliveredConnectedAndRevoked) {
  GatewayKit kit;
  auto client = kit.client();
  Shown shown;

  const Value first = client->view();
  EXPECT_EQ(phase(first), "idle");
  EXPECT_EQ(first["custody"]["held"], false);
  // currentRegistry has three values: null while nothing is confirmed, true once the registry
  // lists the token, false after a revocation.
  EXPECT_TRUE(first["custody"]["currentRegistry"].is_null());
  EXPECT_FALSE(first.contains("refusal"));

  auto requested = client->request();
  shown.add(requested);
  ASSERT_TRUE(requested) << requested.error();
  EXPECT_EQ(phase(*requested), "pending");
  const std::string request_id = (*requested)["requestId"];
  // The registry must hold exactly this one request, under the id the client shows, because
  // approve() below is given that id.
  ASSERT_EQ(kit.gateway->registry().pending_request_ids(), std::vector<std::string>{request_id});

  // A second request while pending sends nothing.
  shown.add(client->request());
  EXPECT_EQ(kit.gateway->requests("/v1/app/connect").size(), 1u);

  auto waiting = client->poll();
  shown.add(waiting);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(phase(*waiting), "pending");
  EXPECT_FALSE(waiting->contains("refusal"));

  // The owner approves at the daemon; the next poll takes the token.
  ASSERT_EQ(kit.gateway->registry().approve(request_id)["status"], "ok");
  auto delivered = client->poll();
  shown.add(delivered);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(phase(*delivered), "connected");
  EXPECT_EQ((*delivered)["custody"]["held"], true);
  EXPECT_EQ((*delivered)["custody"]["currentRegistry"], true);
  const std::string token_id = (*delivered)["tokenId"];
  // Delivery replaces the request id with the token id, the one a later revoke needs.
  EXPECT_FALSE(delivered->contains("requestId"));

  // Connected: the poll checks the registry and sends nothing to the gateway.
  auto checked = client->poll();
  shown.add(checked);
  EXPECT_EQ(phase(*checked), "connected");
  // The two are the poll that found the request pending and the one that took the token; the third
  // poll added none.
  EXPECT_EQ(kit.gateway->requests("/v1/app/connect/poll").size(), 2u);

  auto capabilities = client->authorized_capabilities();
  shown.add(capabilities);
  ASSERT_TRUE(capabilities) << capabilities.error();
  EXPECT_EQ((*capabilities)["policyState"], "missing");
  EXPECT_EQ((*capabilities)["decisions"]["rooms"]["code"], "vistrel_rooms_disabled");

  // The owner revokes; the next poll sees it.
  ASSERT_EQ(kit.gateway->registry().revoke(token_id)["status"], "ok");
  auto revoked = client->poll();
  shown.add(revoked);
  EXPECT_EQ(phase(*revoked), "revoked");
  EXPECT_EQ((*revoked)["tokenId"], token_id);
  EXPECT_EQ((*revoked)["custody"]["currentRegistry"], false);
  EXPECT_EQ((*revoked)["refusal"], (Value{{"code", "app_token_invalid"}, {"cause", "the owner revoked Vistrel"}}));
  // Called for its error text. The single capabilities read counted below shows that this call
  // never reached the gateway.
  shown.add(client->authorized_capabilities());

  // What travelled: the poll secret in the poll bodies, the token as the bearer.
  const auto polls = kit.gateway->requests("/v1/app/connect/poll");
  // The client never shows the poll secret, so it is taken from what the gateway received.
  const std::string poll_secret = wf::json::parse(polls.front().body).value()["pollSecret"];
  const auto reads = kit.gateway->requests("/v1/app/vistrel/capabilities");
  ASSERT_EQ(reads.size(), 1u);
  ASSERT_TRUE(reads.front().bearer);
  const std::string token = *reads.front().bearer;
  EXPECT_TRUE(token.starts_with("zelph_app_v1_" + token_id + "."));
  // The prefix takes 13 characters and the dot one, which leaves 79 for the token id and the part
  // after the dot.
  EXPECT_EQ(token.size(), 93u);
  ASSERT_EQ(poll_secret.size(), 43u);

  shown.add(client->view());
  std::string logs;
  for (const auto& line : kit.gateway->log()) logs += line + "\n";
  // The raw daemon requests are searched too: neither secret may be sent over the control socket.
  for (const auto& request : kit.agent.requests()) logs += request.raw + "\n";
  for (const std::string& secret : {token, poll_secret}) {
    EXPECT_EQ(shown.all.find(secret), std::string::npos);
    EXPECT_EQ(logs.find(secret), std::string::npos);
  }
}

TEST(AppConnection, TheOwnerDeniesAndLaterPollsSendNothing) {
  GatewayKit kit;
  auto client = kit.client();
  const std::string id = (*client->request())["requestId"];
  kit.gateway->registry().deny(id);
  auto denied = client->poll();
  EXPECT_EQ(phase(*denied), "denied");
  EXPECT_EQ((*denied)["refusal"], (Value{{"code", "app_connect_denied"}, {"cause", "the owner denied Vistrel"}}));
  client->poll();
  // The first poll learned of the denial, so the count stays at one after the second.
  EXPECT_EQ(kit.gateway->requests("/v1/app/connect/poll").size(), 1u);
}

// The two failures come back differently. A refusal by the gateway is an error from request() and
// is also kept in the view; a missing gateway gives a successful result whose view carries the
// refusal.
TEST(AppConnection, RequestRefusalsKeepThePhase) {
  GatewayKit kit;
  auto client = kit.client();
  kit.gateway->registry().set_enabled(false);
  auto off = client->request();
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "app_connections_disabled");
  EXPECT_EQ(client->view()["refusal"], (Value{{"code", "app_connections_disabled"}}));
  EXPECT_EQ(phase(client->view()), "idle");

  // A gateway that is not running: back to idle with the discovery's words.
  kit.gateway->registry().set_enabled(true);
  // Connections are enabled again first, so that the stopped gateway is the only cause left for
  // the second failure.
  kit.gateway->stop();
  auto gone = client->request();
  ASSERT_TRUE(gone);
  EXPECT_EQ(phase(*gone), "idle");
  EXPECT_EQ((*gone)["refusal"], (Value{{"code", "app_gateway_not_running"}, {"cause", "the discovery file is absent"}}));
}

TEST(AppConnection, AMalformedConnectAnswerIsRefused) {
  GatewayKit kit;
  auto client = kit.client();
  // The answer claims ok and pending, but its poll secret has 6 characters where a delivered one
  // has 43. The client must not go to pending on the strength of the status alone.
  kit.gateway->script("POST", "/v1/app/connect",
                      {.body = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","connect":"pending","requestId":"0F6C2A10-7B4E-4D8A-9C1E-5A2B7D9E0F14","pollSecret":"short="})"});
  auto view = client->request();
  EXPECT_EQ(phase(*view), "idle");
  EXPECT_EQ((*view)["refusal"], (Value{{"code", "vistrel_app_connect_invalid"}}));
}

// Brings a fresh client to the state the case names and gives it.
struct Staged {
  std::unique_ptr<wf::vistrel::VistrelAppClient> client;
  // The request id when pending or denied, the token id when connected or revoked, empty when
  // idle.
  std::string id;
};

// Walks the client through the real exchange instead of setting its state. A name that matches
// none of the branches ends up connected.
Staged stage(GatewayKit& kit, const std::string& state) {
  Staged s{kit.client(), {}};
  if (state == "idle") return s;
  s.id = (*s.client->request())["requestId"];
  if (state == "pending") return s;
  if (state == "denied") {
    kit.gateway->registry().deny(s.id);
    // Without this poll the client would still believe the request is pending.
    s.client->poll();
    return s;
  }
  kit.gateway->registry().approve(s.id);
  // The token id overwrites the request id, because disconnecting a connected client names the
  // token.
  s.id = (*s.client->poll())["tokenId"];
  if (state == "revoked") {
    kit.gateway->registry().revoke(s.id);
    s.client->poll();
  }
  return s;
}

TEST(AppDisconnect, EveryStateHasItsOutcome) {
  struct Case {
    std::string state;
    std::optional<AgentAnswer> daemon;  // replaces the registry's own answer
    std::string phase;
    // When unset, the view must hold no refusal at all.
    std::optional<Value> refusal;
    std::string verb_sent;  // empty: nothing sent
  };
  // A deny that comes too late leaves the client pending, since a token may already be waiting for
  // it. A revoke of a token the daemon does not know counts as done, but one the registry could
  // not write leaves the client connected.
  const std::vector<Case> cases = {
      {"idle", std::nullopt, "idle", std::nullopt, ""},
      {"pending", std::nullopt, "denied", std::nullopt, "app-deny"},
      {"pending", AgentAnswer::refused("app_request_already_decided"), "pending",
       Value{{"code", "vistrel_app_disconnect_incomplete"},
             {"cause", "the ask may already be approved; retry polling before disconnecting"}},
       "app-deny"},
      {"pending", AgentAnswer::ok({{"denied", false}}), "pending",
       Value{{"code", "vistrel_app_control_invalid"}}, "app-deny"},
      {"connected", std::nullopt, "revoked", std::nullopt, "app-revoke"},
      {"connected", AgentAnswer::refused("app_token_unknown"), "revoked", std::nullopt, "app-revoke"},
      {"connected", AgentAnswer::refused("app_registry_unwritable"), "connected",
       Value{{"code", "app_registry_unwritable"}}, "app-revoke"},
      {"denied", std::nullopt, "idle", std::nullopt, ""},
      {"revoked", std::nullopt, "idle", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // A fresh kit for each case keeps replaced answers and recorded requests from reaching the
    // next.
    GatewayKit kit;
    Staged s = stage(kit, c.state);
    ASSERT_EQ(phase(s.client->view()), c.state);
    if (c.daemon) {
      // Set after staging, so that the client reaches its state through the registry's own
      // answers. Both verbs get the answer, and the case's state decides which is used.
      kit.agent.on("app-deny", *c.daemon);
      kit.agent.on("app-revoke", *c.daemon);
    }
    // Drops the requests made while staging, so the counts below belong to disconnect() alone.
    kit.agent.clear_requests();
    auto view = s.client->disconnect();
    ASSERT_TRUE(view) << c.state << ": " << view.error();
    EXPECT_EQ(phase(*view), c.phase) << c.state;
    if (c.refusal) {
      EXPECT_EQ((*view)["refusal"], *c.refusal) << c.state;
    } else {
      EXPECT_FALSE(view->contains("refusal")) << c.state << wf::json::compact(*view);
    }
    if (c.phase == "idle") {
      EXPECT_FALSE(view->contains("requestId"));
      EXPECT_FALSE(view->contains("tokenId"));
    }
    if (c.verb_sent.empty()) {
      EXPECT_TRUE(kit.agent.requests().empty()) << c.state;
    } else {
      ASSERT_EQ(kit.agent.requests(c.verb_sent).size(), 1u) << c.state;
      const Value app = (*kit.agent.requests(c.verb_sent)[0].parsed)["app"];
      // The whole object is compared, so it may carry one id and nothing else: requestId for
      // app-deny, tokenId for app-revoke.
      EXPECT_EQ(app, (Value{{c.verb_sent == "app-deny" ? "requestId" : "tokenId", s.id}}));
    }
  }
}

TEST(AppDisconnect, WhilePollingItWaitsAndWithoutADaemonNothingChanges) {
  GatewayKit kit;
  Staged s = stage(kit, "pending");
  kit.gateway->script("POST", "/v1/app/connect/poll",
                      {.body = R"({"schemaVersion":"zelph.app-gateway/1","status":"ok","connect":"pending"})",
                       .delay = 800ms});
  std::thread poll([&] { s.client->poll(); });
  // The scripted answer takes 800 ms, so after 300 ms the poll should be in flight with about 500
  // ms to go.
  std::this_thread::sleep_for(300ms);
  auto during = s.client->disconnect();
  // Joined before any assertion: a failed ASSERT leaves the function, and destroying a thread that
  // is still joinable ends the process.
  poll.join();
  ASSERT_TRUE(during);
  EXPECT_EQ(phase(*during), "polling");
  EXPECT_EQ((*during)["refusal"],
            (Value{{"code", "vistrel_app_operation_in_flight"},
                   {"cause", "wait for the current request to settle, then disconnect"}}));
  EXPECT_TRUE(kit.agent.requests("app-deny").empty());

  kit.agent.stop();
  auto unreachable = s.client->disconnect();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "vistrel_app_control_unavailable");
  // The phase stays pending, so the failed disconnect has not dropped the request.
  EXPECT_EQ(phase(s.client->view()), "pending");
}

TEST(AppConnection, ConnectedWithTheDaemonGoneKeepsTheTokenButUnconfirmed) {
  GatewayKit kit;
  Staged s = stage(kit, "connected");
  kit.agent.on("status", AgentAnswer::close());
  auto gone = s.client->poll();
  EXPECT_EQ(phase(*gone), "connected");
  // Null and not false: an unreachable daemon says nothing about whether the token was revoked.
  EXPECT_TRUE((*gone)["custody"]["currentRegistry"].is_null());
  EXPECT_EQ((*gone)["refusal"], (Value{{"code", "vistrel_app_control_unavailable"}}));
  auto capabilities = s.client->authorized_capabilities();
  ASSERT_FALSE(capabilities);
  // A connected phase is not enough to read capabilities; the registry must also have confirmed
  // the token.
  EXPECT_EQ(capabilities.error(), "vistrel_app_not_connected");
  // The next good status with a matching row confirms it again.
  kit.agent.on("status", [&](const wf::test::AgentRequest&) { return AgentAnswer::json(kit.status()); });
  auto back = s.client->poll();
  EXPECT_EQ((*back)["custody"]["currentRegistry"], true);
  EXPECT_FALSE(back->contains("refusal"));
}

TEST(Capabilities, ARevokedTokenAtTheGatewayMarksTheConnectionRevoked) {
  GatewayKit kit;
  Staged s = stage(kit, "connected");
  kit.gateway->script("GET", "/v1/app/vistrel/capabilities",
                      {.status = 403, .body = R"({"schemaVersion":"zelph.app-gateway/1","status":"refused","code":"app_token_revoked"})"});
  auto read = s.client->authorized_capabilities();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "app_token_revoked");
  // No poll is needed here: the gateway's 403 alone moves the client to revoked, though the
  // registry itself was never told to revoke.
  EXPECT_EQ(phase(s.client->view()), "revoked");
  // The same code under 401 is not one the gateway may give.
  GatewayKit other;
  // A second kit is needed because the first client is already revoked.
  Staged t = stage(other, "connected");
  other.gateway->script("GET", "/v1/app/vistrel/capabilities",
                        {.status = 401, .body = R"({"schemaVersion":"zelph.app-gateway/1","status":"refused","code":"app_token_revoked"})"});
  EXPECT_EQ(t.client->authorized_capabilities().error(), "vistrel_capabilities_invalid_response");
  // An answer the client rejects as invalid must not cost it the connection.
  EXPECT_EQ(phase(t.client->view()), "connected");
}

}  // namespace
