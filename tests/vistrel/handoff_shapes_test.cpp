// The text shapes and small records the handoff steps check: request ids, private gateway
// origins, prefixed digests, chunk paths, the host page's script text, the source clock, and
// the file job's commands and slot rules without a Vistrel window.

#include <gtest/gtest.h>

#include "vistrel/file_seam.hpp"
#include "vistrel/handoff_slot.hpp"
#include "vistrel/handoff_upload.hpp"
#include "vistrel/qr_picture.hpp"
#include "vistrel/suite_seam.hpp"
#include "vistrel/vistrel_file.hpp"

namespace {

using wf::json::Value;
namespace handoff = wf::vistrel::handoff;
namespace file = wf::vistrel::file;

// Each test starts with the empty slots of a fresh process, whatever ran before it.
class HandoffShapes : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on leftover
  // slots. This matters most after the test that poisons both of them.
  void SetUp() override { ASSERT_TRUE(wf::vistrel::seam::reset_process_state()); }
};

// Only an http address in a private or loopback IPv4 range with an explicit port passes, and the
// lists sit on the edges of those rules.
TEST_F(HandoffShapes, GatewayOrigins) {
  for (const char* good : {"http://127.0.0.1:8080", "http://10.2.3.4:1", "http://172.31.255.255:65535",
                           "http://192.168.0.10:+443", "http://172.16.0.1:80", "http://10.0.0.0:9"}) {
    EXPECT_TRUE(handoff::private_gateway_origin(good)) << good;
  }
  // 172.32 and 192.169 are the first networks past their private blocks. The port must be there,
  // lie between 1 and 65535 and end the text, so a trailing slash is refused, and so is a sign
  // without digits. The address needs exactly four numbers without leading zeros; a host name is
  // refused even when it is localhost.
  for (const char* bad : {"http://172.32.0.1:80", "http://192.169.0.1:80", "http://203.0.113.9:80",
                          "https://127.0.0.1:80", "http://127.0.0.1", "http://127.0.0.1:", "http://127.0.0.1:0",
                          "http://127.0.0.1:65536", "http://127.0.0.1:80/", "http://010.0.0.1:80",
                          "http://localhost:80", "http://127.0.0.1:+", "http://127.0.0.1:-1",
                          "http://127.0.0.1.1:80", "http://127.0.1:80", "http://"}) {
    EXPECT_FALSE(handoff::private_gateway_origin(bad)) << bad;
  }
}

TEST_F(HandoffShapes, IdsDigestsAndChunkPaths) {
  EXPECT_TRUE(handoff::uuid_shape("5b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c"));
  // Upper case is refused here although the chunk path check below accepts it, so the two cannot
  // share one id check.
  EXPECT_FALSE(handoff::uuid_shape("5B0E7C1E-8A7D-4F3E-9C2B-0D1E2F3A4B5C"));
  EXPECT_FALSE(handoff::uuid_shape("5b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5"));
  EXPECT_TRUE(handoff::prefixed_sha256("sha256:" + std::string(64, 'f')));
  EXPECT_FALSE(handoff::prefixed_sha256("sha256:" + std::string(64, 'F')));
  // 63 digits, one short of a SHA-256 in hex.
  EXPECT_FALSE(handoff::prefixed_sha256("sha256:" + std::string(63, 'f')));
  // Without the query part, so the cases below can vary what follows the id.
  const std::string root = "/v1/app/vistrel/handoff/5b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c";
  EXPECT_TRUE(handoff::chunk_path_ok(root + "/chunk?offset=0"));
  EXPECT_TRUE(handoff::chunk_path_ok("/v1/app/vistrel/handoff/5B0E7C1E-8A7D-4F3E-9C2B-0D1E2F3A4B5C/chunk?offset=65536"));
  // The offset must be there and consist of digits to the end; another parameter name or a
  // character added to the id is refused as well.
  EXPECT_FALSE(handoff::chunk_path_ok(root + "/chunk?offset="));
  EXPECT_FALSE(handoff::chunk_path_ok(root + "/chunk?offset=1a"));
  EXPECT_FALSE(handoff::chunk_path_ok(root + "/chunk?size=1"));
  EXPECT_FALSE(handoff::chunk_path_ok(root + "x/chunk?offset=1"));
}

// Compares script text and not parsed JSON, because the order of the keys is itself the rule; a
// JSON type that sorts its keys would break it.
TEST_F(HandoffShapes, TheHostPageScriptKeepsItsKeyOrder) {
  EXPECT_EQ(file::script({file::ScriptCommand::Action::read, "abc", 65'536, {}}),
            "(() => { const read = globalThis.__zelphVistrelFileTransfer; return typeof read === "
            "'function' ? read({\"action\":\"read\",\"requestId\":\"abc\",\"offset\":65536}) : null; })()");
  // The quote in g"1 has to arrive escaped, or it would end the string inside the script. The
  // clock command leaves the offset out even though one is passed, just as read leaves out the
  // generation id.
  const std::string clock = file::script({file::ScriptCommand::Action::clock, "abc", 0, "g\"1"});
  EXPECT_NE(clock.find("{\"action\":\"clock\",\"requestId\":\"abc\",\"fileGenerationId\":\"g\\\"1\"}"),
            std::string::npos);
  EXPECT_NE(file::script({file::ScriptCommand::Action::release, "abc"}).find("read({\"action\":\"release\",\"requestId\":\"abc\"})"),
            std::string::npos);
}

// Reading is all or nothing: a good clock survives the round trip through to_json, and one bad or
// additional member refuses the whole value.
TEST_F(HandoffShapes, TheSourceClockReadsStrictly) {
  const Value good{{"state", "playing"}, {"timeMs", 5}, {"width", 2}, {"height", 3}, {"fileGenerationId", "g"}};
  auto clock = file::SourceClock::from_json(good);
  ASSERT_TRUE(clock) << clock.error();
  EXPECT_EQ(clock->to_json(), good);
  // The array form carries the same five values by position: state, timeMs, width, height,
  // fileGenerationId.
  EXPECT_TRUE(file::SourceClock::from_json(Value::array({"paused", 5, 2, 3, "g"})));
  Value extra = good;
  extra["more"] = 1;
  EXPECT_FALSE(file::SourceClock::from_json(extra));
  Value wide = good;
  // 2^32 is one more than an unsigned 32-bit width can hold. It has to be refused, because a
  // silent narrowing would turn it into 0.
  wide["width"] = std::uint64_t{1} << 32;
  EXPECT_FALSE(file::SourceClock::from_json(wide));
  Value state = good;
  state["state"] = "idle";
  // The full message is fixed, including the order of the variants, so adding or reordering a
  // state changes this test.
  EXPECT_EQ(file::SourceClock::from_json(state).error(),
            "unknown variant `idle`, expected one of `opened`, `playing`, `paused`");
}

TEST_F(HandoffShapes, QrPicturesHaveTheirWidthAndSize) {
  for (std::size_t size : {1u, 100u, 2048u}) {
    auto picture = wf::vistrel::qr_picture(std::string(size, 'A'));
    ASSERT_TRUE(picture) << size;
    const std::size_t width = (*picture)["width"];
    // A QR symbol is 17 + 4 × version modules wide: 21 for version 1, 25 for version 2. Any other
    // remainder means the width is not that of a QR symbol, for instance because a border was
    // counted in.
    EXPECT_EQ((width - 17) % 4, 0u);
    // One entry per module in a flat list, so a 21-wide symbol has 441.
    EXPECT_EQ((*picture)["modules"].size(), width * width);
  }
  // A longer text never gets a smaller symbol.
  EXPECT_GT((*wf::vistrel::qr_picture(std::string(2048, 'a')))["width"],
            (*wf::vistrel::qr_picture(std::string(100, 'a')))["width"]);
}

TEST_F(HandoffShapes, WithNoJobTheHandoffGetsNoFile) {
  EXPECT_EQ(file::prepared_for_handoff().error(), "vistrel_file_unavailable");
  // Cancelling with no job is an ordinary answer, not an error.
  EXPECT_EQ(*file::file_cancel(), (Value{{"status", "idle"}}));
}

// A window whose page answers nothing; present while the flag says so.
struct GoneWindow : file::HostWindow {
  std::optional<Value> evaluate(const std::string&) override { return std::nullopt; }
  bool present() const override { return present_flag; }
  // Left public and changeable so a test can make the window vanish in the middle of a job.
  bool present_flag = true;
};

// Follows one slot through its states in order: ready, replaced, expired with its window, then
// cancelled. The later checks depend on the state the earlier steps leave.
TEST_F(HandoffShapes, ReadyJobsExpireWithTheirWindowAndAClaimOfAReplacedJobIsRefused) {
  auto window = std::make_shared<GoneWindow>();
  file::seam::ReadyFile ready{"video/mp4", "sha256:" + std::string(64, 'a'), "gen",
                              {4, 3, 0, file::PlaybackState::opened, true}, 10, 5};
  file::seam::install_ready_job(window, ready);
  auto prepared = file::prepared_for_handoff();
  ASSERT_TRUE(prepared) << prepared.error();
  // The first number of the nested braces in `ready`, which shows that the prepared file carries
  // the clock it was installed with.
  EXPECT_EQ(prepared->sourceClock.width, 4u);
  // Another job takes the slot: the first prepared file can no longer be claimed.
  file::seam::install_ready_job(window, ready);
  // Both jobs have the same window and the same file values, so the refusal must rest on which job
  // it is, not on a comparison of contents.
  EXPECT_EQ(prepared->claim().error(), "vistrel_file_replaced");
  // The window goes: the ready job is no longer handed out, and its snapshot fails.
  window->present_flag = false;
  // Two codes for one event: the handoff side hears that the file expired, while the status below
  // gives the reason, a changed window.
  EXPECT_EQ(file::prepared_for_handoff().error(), "vistrel_file_expired");
  EXPECT_EQ(*file::file_status(), (Value{{"code", "vistrel_file_window_changed"}, {"status", "failed"}}));
  // A cancel replaces any state and the job stays to say so.
  EXPECT_EQ(*file::file_cancel(), (Value{{"status", "cancelled"}}));
  EXPECT_EQ(*file::file_status(), (Value{{"status", "cancelled"}}));
}

// The two slots are poisoned separately, and calls on each must return that slot's unavailable
// code and not go on with its contents.
TEST_F(HandoffShapes, APoisonedSlotIsUnavailable) {
  handoff::current().poison();
  EXPECT_EQ(handoff::install_active({}).error(), "vistrel_handoff_unavailable");
  EXPECT_EQ(handoff::update_progress("a", "b", 0).error(), "vistrel_handoff_unavailable");
  file::current().poison();
  EXPECT_EQ(file::file_status().error(), "vistrel_file_unavailable");
  // The same code is returned when there is simply no job, so the file_status check before it is
  // the one that shows the poisoning more clearly.
  EXPECT_EQ(file::prepared_for_handoff().error(), "vistrel_file_unavailable");
}

}  // namespace
