// The file handoff's page commands through the command table with the process-wide gateway
// client: the no-window paths this build always takes, then (with a prepared file placed
// through the seam) the whole handoff as the page drives it. Each test runs in its own process
// under ctest, so the process-wide client is made against this test's fake gateway.

#include <gtest/gtest.h>

#include "handoff_kit.hpp"
#include "support/table_command.hpp"
#include "vistrel/handoff_commands.hpp"
#include "vistrel/commands.hpp"

namespace {

using wf::json::Value;
using wf::test::HandoffKit;
using wf::test::run_table_command;
namespace handoff = wf::vistrel::handoff;

wf::Result<Value> command(std::string_view name, const Value& args = Value::object()) {
  return run_table_command(wf::vistrel::handoff_commands(), name, args);
}

// The kit's gateway and daemon as the process-wide client and the owner requests find them.
void point_at(HandoffKit& kit) {
  kit.home.set_env("ZELPH_APP_GATEWAY_DISCOVERY", kit.gateway->discovery().string());
  kit.home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", kit.agent.path().string());
}

TEST(HandoffCommands, WithoutAVistrelWindowNothingIsPreparedAndTheGatewayIsNotAsked) {
  HandoffKit kit;
  point_at(kit);
  wf::vistrel::file::seam::set_window_finder(nullptr);

  EXPECT_EQ(*command("vistrel_file_status"), (Value{{"status", "idle"}}));
  EXPECT_EQ(*command("vistrel_file_prepare"),
            (Value{{"code", "vistrel_file_unavailable"}, {"status", "failed"}}));
  EXPECT_EQ(*command("vistrel_file_status"), (Value{{"status", "idle"}}));
  EXPECT_EQ(*command("vistrel_file_cancel"), (Value{{"status", "idle"}}));

  std::string upper = wf::test::destination_id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(command("vistrel_handoff_prepare", {{"destinationDeviceId", upper}}).error(),
            "vistrel_handoff_invalid_request");
  EXPECT_EQ(command("vistrel_handoff_prepare", {{"destinationDeviceId", wf::test::destination_id}}).error(),
            "vistrel_file_unavailable");
  EXPECT_EQ(command("vistrel_handoff_prepare").error(),
            "invalid args `destinationDeviceId` for command `vistrel_handoff_prepare`: command "
            "vistrel_handoff_prepare missing required key destinationDeviceId");
  EXPECT_EQ(*command("vistrel_handoff_status"),
            (Value{{"schemaVersion", "zelph.vistrel-handoff-native/1"}, {"status", "idle"}}));
  EXPECT_EQ(*command("vistrel_handoff_cancel"),
            (Value{{"schemaVersion", "zelph.vistrel-handoff-native/1"}, {"status", "idle"}}));
  // Nothing about a handoff reached the gateway.
  for (const auto& seen : kit.gateway->requests()) {
    EXPECT_FALSE(seen.path.starts_with("/v1/app/vistrel/handoff/")) << seen.path;
  }
}

TEST(HandoffCommands, ThePageDrivesAWholeHandoffThroughTheCommands) {
  HandoffKit kit(70'000);
  point_at(kit);
  auto table = wf::vistrel::vistrel_commands();
  auto asked = run_table_command(table, "vistrel_app_request", Value::object());
  ASSERT_TRUE(asked) << asked.error();
  kit.gateway->registry().approve((*asked)["requestId"]);
  auto connected = run_table_command(table, "vistrel_app_poll", Value::object());
  ASSERT_TRUE(connected) << connected.error();
  ASSERT_EQ((*connected)["phase"], "connected");

  kit.inject_prepared_file();
  auto review = command("vistrel_handoff_prepare", {{"destinationDeviceId", wf::test::destination_id}});
  ASSERT_TRUE(review) << review.error();
  const std::string id = (*review)["requestId"];
  // A second prepare while the handoff stands is busy.
  EXPECT_EQ(command("vistrel_handoff_prepare", {{"destinationDeviceId", wf::test::destination_id}}).error(),
            "vistrel_handoff_busy");

  auto owner = command("vistrel_handoff_owner_status");
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ((*owner)["operation"]["status"], "review-required");
  // Without the acknowledgement the daemon refuses, and its code reaches the page.
  EXPECT_EQ(command("vistrel_handoff_approve", {{"appTokenId", (*review)["appTokenId"]}, {"requestId", id},
                                                {"cardSha256", (*review)["cardSha256"]}, {"acknowledged", false}})
                .error(),
            "vistrel_handoff_acknowledgement_required");
  ASSERT_TRUE(command("vistrel_handoff_approve", {{"appTokenId", (*review)["appTokenId"]}, {"requestId", id},
                                                  {"cardSha256", (*review)["cardSha256"]}, {"acknowledged", true}}));

  auto started = command("vistrel_handoff_upload", {{"requestId", id}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["totalBytes"], 70'000);
  Value ticket;
  ASSERT_TRUE(HandoffKit::wait_for([&] {
    auto answer = command("vistrel_handoff_status");
    if (answer && answer->contains("handoff")) ticket = *answer;
    return ticket.is_object();
  }));
  EXPECT_TRUE(ticket.contains("qr"));
  EXPECT_EQ(kit.gateway->handoffs().received(id), kit.window->bytes());

  // The owner revokes at the daemon: the local slot empties with it.
  auto revoked = command("vistrel_handoff_revoke", {{"requestId", id}});
  ASSERT_TRUE(revoked) << revoked.error();
  EXPECT_EQ((*revoked)["alreadyAbsent"], false);
  EXPECT_EQ(HandoffKit::slot_phase(), -1);
}

}  // namespace
