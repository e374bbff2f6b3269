// The gateway's finish answer, mutated one way at a time: the upload worker accepts only the
// receipt and note that agree with everything the handoff was prepared with; any other answer
// fails the handoff with "vistrel_handoff_invalid_response" and revokes it at the gateway.

#include <gtest/gtest.h>

#include <functional>

#include "handoff_kit.hpp"
#include "vistrel/handoff_finish.hpp"
#include "vistrel/handoff_prepare.hpp"
#include "vistrel/handoff_status.hpp"

namespace {

using wf::json::Value;
using wf::test::HandoffKit;
namespace handoff = wf::vistrel::handoff;

// 43 characters is the accepted length: the table's tickets of 42 and 44 are refused.
const std::string ticket(43, 'T');

// Builds the answer the worker accepts from the values this run was prepared with. The clock and
// the size are fixed here and must match the fake window's playback_json and the kit's 1'000
// bytes; if one side changes alone, the "unchanged" row fails.
Value good_answer(const std::string& origin, const std::string& id, const Value& review,
                  const std::string& sha) {
  // Receipt and note carry the same string, so a row that edits just one of them tests their
  // agreement.
  const std::string link = origin + "/v1/vistrel/handoff/" + id + "#vistrel-handoff=" + ticket;
  const Value clock{{"state", "paused"}, {"timeMs", 42'000}, {"width", 1920}, {"height", 1080},
                    {"fileGenerationId", "gen-1"}};
  return {{"schemaVersion", "zelph.app-gateway/1"},
          {"status", "ok"},
          {"messageStatus", "queued"},
          {"handoff",
           {{"schemaVersion", "zelph.vistrel-handoff-finish-response/1"},
            {"status", "ticket-ready"},
            {"requestId", id},
            {"link", link},
            {"recipientDeviceId", review["destinationDeviceId"]},
            {"threadId", review["threadId"]},
            {"ticketTtlSeconds", 120},
            {"note",
             {{"schemaVersion", "zelph.vistrel-handoff-note/1"},
              {"requestId", id},
              {"link", link},
              {"fileSha256", sha},
              {"sizeBytes", 1'000},
              {"mime", "video/mp4"},
              {"sourceClock", clock}}}}}};
}

// One row: change edits a good answer in place, and accepted picks which set of checks follows the
// upload.
struct FinishMutation {
  const char* name;
  std::function<void(Value&)> change;
  bool accepted;
};

TEST(HandoffFinish, EveryMutationOfTheFinishAnswerIsRefused) {
  // Writing through a JSON pointer creates a last key that is not there yet, which is how the
  // "extra" rows add theirs. The pointer text is held as a bare const char*, so pass string
  // literals.
  auto set = [](const char* pointer, Value value) {
    return [pointer, value](Value& answer) { answer[Value::json_pointer(pointer)] = value; };
  };
  // Swaps the ticket after the first '=' and keeps "#vistrel-handoff=" in front. Both links get
  // the new text, so they still agree and the ticket's form is the one thing left to refuse.
  auto link_tail = [](std::string tail) {
    return [tail](Value& answer) {
      std::string link = answer["handoff"]["link"];
      link = link.substr(0, link.find('=') + 1) + tail;
      answer["handoff"]["link"] = link;
      answer["handoff"]["note"]["link"] = link;
    };
  };
  // The first row is the control: it shows that the answer passes untouched, so a refusal further
  // down comes from that row's change. The tickets with +, / and = keep the right length of 43 (42
  // letters and the sign), so the character alone is at fault.
  const std::vector<FinishMutation> table = {
      {"unchanged", [](Value&) {}, true},
      {"messageStatus sent", set("/messageStatus", "sent"), false},
      {"receipt status queued", set("/handoff/status", "queued"), false},
      {"ticketTtlSeconds 60", set("/handoff/ticketTtlSeconds", 60), false},
      {"another recipient",
       set("/handoff/recipientDeviceId", "0b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c"), false},
      {"another thread", set("/handoff/threadId", "1b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c"), false},
      {"receipt schema", set("/handoff/schemaVersion", "zelph.vistrel-handoff-finish-response/2"),
       false},
      {"ticket of 42", link_tail(std::string(42, 'T')), false},
      {"ticket of 44", link_tail(std::string(44, 'T')), false},
      {"ticket with +", link_tail(std::string(42, 'T') + "+"), false},
      {"ticket with /", link_tail(std::string(42, 'T') + "/"), false},
      {"ticket with =", link_tail(std::string(42, 'T') + "="), false},
      {"app path in the link",
       [](Value& answer) {
         std::string link = answer["handoff"]["link"];
         // 12 is the length of "/v1/vistrel/". The id and the ticket behind it stay as they were.
         link.replace(link.find("/v1/vistrel/"), 12, "/v1/app/vistrel/");
         answer["handoff"]["link"] = link;
         answer["handoff"]["note"]["link"] = link;
       },
       false},
      {"note link differs", set("/handoff/note/link", "http://127.0.0.1:1/elsewhere"), false},
      {"note clock differs", set("/handoff/note/sourceClock/timeMs", 41'999), false},
      {"note size differs", set("/handoff/note/sizeBytes", 999), false},
      {"note digest differs", set("/handoff/note/fileSha256", "sha256:" + std::string(64, '0')),
       false},
      {"note mime differs", set("/handoff/note/mime", "video/webm"), false},
      {"extra envelope key", set("/extra", true), false},
      {"extra receipt key", set("/handoff/extra", true), false},
      {"extra note key", set("/handoff/note/extra", true), false},
      {"note missing", [](Value& answer) { answer["handoff"].erase("note"); }, false},
  };

  // The size has to equal sizeBytes in good_answer. One kit serves all rows, so each row must
  // leave the handoff slot empty for the next.
  HandoffKit kit(1'000);
  auto client = kit.connected_client();
  const std::string sha = wf::test::sha256_of(kit.window->bytes());
  for (const FinishMutation& row : table) {
    SCOPED_TRACE(row.name);
    // prepare claims the file out of the job slot, so every row needs a new one.
    kit.inject_prepared_file();
    auto view = handoff::prepare(*client, wf::test::destination_id);
    ASSERT_TRUE(view) << view.error();
    const std::string id = (*view)["requestId"];
    ASSERT_TRUE(handoff::owner_approve(kit.owner_link(), (*view)["appTokenId"], id,
                                       (*view)["cardSha256"], true));
    Value answer = good_answer(kit.gateway->base(), id, (*view)["review"], sha);
    row.change(answer);
    // The path contains the request id, so this comes after prepare, and it comes before
    // start_upload because the worker runs on its own from there. With status 200 in every row,
    // the body decides the outcome.
    kit.gateway->script("POST", "/v1/app/vistrel/handoff/" + id + "/finish",
                        {.status = 200, .body = wf::json::compact(answer)});
    ASSERT_TRUE(handoff::start_upload(*client, id));
    // Waits for the worker to end instead of for a phase, since refused rows never reach the
    // ticket.
    ASSERT_TRUE(HandoffKit::wait_for([] { return wf::vistrel::handoff::running_uploads() == 0; }));
    if (row.accepted) {
      // The slot stays locked until this block ends, which is before handoff_cancel below has to
      // empty it.
      auto slot = handoff::current().lock();
      ASSERT_TRUE(slot && **slot);
      const auto* ticket_phase = std::get_if<handoff::phase::Ticket>(&(**slot)->phase);
      ASSERT_NE(ticket_phase, nullptr);
      ASSERT_TRUE(ticket_phase->receipt);
      // The receipt is kept exactly as the gateway sent it.
      EXPECT_EQ(*ticket_phase->receipt, answer["handoff"]);
    } else {
      EXPECT_EQ(HandoffKit::failed_code(), "vistrel_handoff_invalid_response");
      // The upload's status GET goes to this same path, so the revoke is looked for in the last
      // request.
      const auto seen = kit.gateway->requests("/v1/app/vistrel/handoff/" + id);
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back().method, "DELETE");
    }
    // Clears a ticket and a failure alike. A failed handoff left in the slot would make the next
    // row's prepare answer busy.
    auto cancelled = handoff::handoff_cancel(*client);
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_EQ(HandoffKit::slot_phase(), -1);
  }
}

TEST(HandoffFinish, ADigestOtherThanThePreparedOneSendsNoFinish) {
  HandoffKit kit(1'000);
  auto client = kit.connected_client();
  auto ready = kit.window->ready_file();
  // The same digest in upper case: the bytes read will not match it byte for byte.
  for (std::size_t i = 7; i < ready.sha256.size(); ++i) {
    // Index 7 is the first digit after "sha256:", so the prefix keeps its case and the letters a
    // to f change.
    ready.sha256[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(ready.sha256[i])));
  }
  // Installed directly, because inject_prepared_file would compute a fresh, matching digest.
  wf::vistrel::file::seam::install_ready_job(kit.window, ready);
  auto view = handoff::prepare(*client, wf::test::destination_id);
  // The stand-in gateway prepares whatever digest it is told.
  ASSERT_TRUE(view) << view.error();
  const std::string id = (*view)["requestId"];
  // Without the approval the upload would fail as stale before the digest mattered.
  ASSERT_TRUE(handoff::owner_approve(kit.owner_link(), (*view)["appTokenId"], id,
                                     (*view)["cardSha256"], true));
  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(HandoffKit::wait_for([] { return wf::vistrel::handoff::running_uploads() == 0; }));
  EXPECT_EQ(HandoffKit::failed_code(), "vistrel_handoff_digest_mismatch");
  EXPECT_TRUE(kit.gateway->requests("/v1/app/vistrel/handoff/" + id + "/finish").empty());
}

}  // namespace
