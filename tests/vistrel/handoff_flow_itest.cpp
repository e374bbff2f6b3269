// A file handoff from end to end against the fake gateway and the fake daemon, with a prepared
// file placed through the seam and lent by a stand-in host window: prepare, the owner's
// approval, the chunked upload, the finish and the ticket with its QR picture (read back with
// zbarimg); a resumed upload; a chunk straddling the resume offset; a read that breaks down; a
// cancel mid-upload.

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <fstream>
#include <future>

#include "app_gateway_server.hpp"
#include "handoff_kit.hpp"
#include "support/qr_read.hpp"
#include "vistrel/handoff_prepare.hpp"
#include "vistrel/handoff_status.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::HandoffKit;
namespace handoff = wf::vistrel::handoff;

// Prepared, reviewed and approved: the request id and the app token id.
std::pair<std::string, std::string> approved_handoff(HandoffKit& kit,
                                                     wf::vistrel::VistrelAppClient& client) {
  kit.inject_prepared_file();
  auto view = handoff::prepare(client, wf::test::destination_id);
  EXPECT_TRUE(view) << view.error();
  if (!view) return {};
  const std::string id = (*view)["requestId"];
  const std::string token = (*view)["appTokenId"];
  auto approved = handoff::owner_approve(kit.owner_link(), token, id,
                                         (*view)["cardSha256"].get<std::string>(), true);
  EXPECT_TRUE(approved) << approved.error();
  return {id, token};
}

TEST(HandoffFlow, PrepareApproveUploadAndTheTicketOnceWithItsPicture) {
  HandoffKit kit;
  auto client = kit.connected_client();
  kit.inject_prepared_file();

  auto review = handoff::prepare(*client, wf::test::destination_id);
  ASSERT_TRUE(review) << review.error();
  EXPECT_EQ(review->size(), 7u);
  EXPECT_EQ((*review)["status"], "review-required");
  EXPECT_EQ((*review)["review"].size(), 19u);
  EXPECT_EQ((*review)["review"]["destinationLabel"], "Owner headset");
  const std::string id = (*review)["requestId"];
  // The file left the file-job slot with the claim.
  EXPECT_EQ(*wf::vistrel::file::file_status(), (Value{{"status", "idle"}}));
  EXPECT_EQ(HandoffKit::slot_phase(), 0);

  // The owner reads the review at the daemon and approves it.
  auto owner = handoff::owner_status(kit.owner_link());
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ((*owner)["review"]["requestId"], id);
  auto approved = handoff::owner_approve(kit.owner_link(), (*review)["appTokenId"], id,
                                         (*review)["cardSha256"], true);
  ASSERT_TRUE(approved) << approved.error();

  auto started = handoff::start_upload(*client, id);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, (Value{{"nextOffset", 0}, {"requestId", id},
                             {"schemaVersion", "zelph.vistrel-handoff-native/1"},
                             {"status", "uploading"}, {"totalBytes", 200'000}}));
  // A second upload for the same handoff is stale and leaves the running one alone.
  EXPECT_EQ(handoff::start_upload(*client, id).error(), "vistrel_handoff_stale");
  ASSERT_TRUE(HandoffKit::wait_for([] { return HandoffKit::slot_phase() == 2; }))
      << HandoffKit::slot_phase() << " " << HandoffKit::failed_code() << "\n" << [&] {
           std::string all;
           for (const auto& line : kit.gateway->log()) all += line + "\n";
           return all;
         }();
  EXPECT_EQ(kit.gateway->handoffs().received(id), kit.window->bytes());
  EXPECT_EQ(kit.gateway->requests("/v1/app/vistrel/handoff/" + id + "/chunk").size(), 4u);
  // The upload source let go of its page lease and of the one-upload flag.
  EXPECT_FALSE(wf::vistrel::file::worker_active().load());

  auto ticket = handoff::handoff_status(*client);
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ((*ticket)["status"], "ticket-ready");
  EXPECT_EQ((*ticket)["messageStatus"], "queued");
  const std::string link = (*ticket)["handoff"]["link"];
  EXPECT_TRUE(link.starts_with(kit.gateway->base() + "/v1/vistrel/handoff/" + id +
                               "#vistrel-handoff="));
  const Value& qr = (*ticket)["qr"];
  const int width = qr["width"];
  EXPECT_EQ((width - 17) % 4, 0);
  EXPECT_EQ(qr["modules"].size(), static_cast<std::size_t>(width * width));

  // The ticket is handed out once; later calls give the gateway's form.
  auto later = handoff::handoff_status(*client);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, (Value{{"nextOffset", nullptr}, {"requestId", id},
                           {"schemaVersion", "zelph.vistrel-handoff-native/1"},
                           {"status", "ticket-ready"}, {"totalBytes", 200'000}}));

  if (!wf::test::zbar_available()) {
    GTEST_SKIP() << "zbarimg (zbar-tools) is not installed, so the picture is not read back";
  }
  EXPECT_EQ(wf::test::zbar_read(qr, kit.home.root()), link);
}

// The ticket's receipt copy with its link replaced by one of the given size.
void flow_lengthen_link(std::size_t size) {
  auto slot = handoff::current().lock();
  auto& receipt = *std::get<handoff::phase::Ticket>((**slot)->phase).receipt;
  std::string link = receipt["link"];
  while (link.size() < size) link += "abcdefghij";
  link.resize(size);
  receipt["link"] = link;
}

TEST(HandoffFlow, ALinkOfMoreThan2048BytesGetsTheTicketWithoutAPicture) {
  for (std::size_t size : {std::size_t{2048}, std::size_t{2049}}) {
    SCOPED_TRACE(size);
    HandoffKit kit(1'000);
    auto client = kit.connected_client();
    auto [id, token] = approved_handoff(kit, *client);
    ASSERT_TRUE(handoff::start_upload(*client, id));
    ASSERT_TRUE(HandoffKit::wait_for([] { return HandoffKit::slot_phase() == 2; }));
    flow_lengthen_link(size);
    auto answer = handoff::handoff_status(*client);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["status"], "ticket-ready");
    const std::string link = (*answer)["handoff"]["link"];
    EXPECT_EQ(link.size(), size);
    EXPECT_EQ(answer->contains("qr"), size == 2048);
    if (size == 2048 && wf::test::zbar_available()) {
      EXPECT_EQ(wf::test::zbar_read((*answer)["qr"], kit.home.root()), link);
    }
  }
}

TEST(HandoffFlow, AnExpiredTicketIsNeverHandedOut) {
  HandoffKit kit(1'000);
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);
  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(HandoffKit::wait_for([] { return HandoffKit::slot_phase() == 2; }));
  {
    auto slot = handoff::current().lock();
    std::get<handoff::phase::Ticket>((**slot)->phase).expiry = wf::vistrel::file::MonoClock::now();
  }
  auto answer = handoff::handoff_status(*client);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->contains("handoff"));
  EXPECT_FALSE(answer->contains("qr"));
  EXPECT_EQ((*answer)["status"], "ticket-ready");
}

TEST(HandoffFlow, AnUploadBeforeTheOwnersApprovalIsStaleAndRevoked) {
  HandoffKit kit(1'000);
  auto client = kit.connected_client();
  kit.inject_prepared_file();
  auto view = handoff::prepare(*client, wf::test::destination_id);
  ASSERT_TRUE(view) << view.error();
  const std::string id = (*view)["requestId"];
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(handoff::start_upload(*client, upper).error(), "vistrel_handoff_invalid_request");
  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(HandoffKit::wait_for([] { return handoff::running_uploads() == 0; }));
  EXPECT_EQ(HandoffKit::failed_code(), "vistrel_handoff_stale");
  EXPECT_TRUE(kit.gateway->handoffs().request_ids().empty());
  // A failed handoff stays until it is cancelled or revoked; a new prepare is busy meanwhile.
  kit.inject_prepared_file();
  EXPECT_EQ(handoff::prepare(*client, wf::test::destination_id).error(), "vistrel_handoff_busy");
}

// A runtime that can start no thread refuses the upload task: nothing is uploading, so the
// answer is the failed view, the slot fails with it and the handoff is revoked at the gateway.
TEST(HandoffFlow, AnUploadTheRuntimeRefusesIsFailedAndRevokedNotUnderWay) {
  HandoffKit kit(1'000);
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(kit.gateway->handoffs().request_ids().size(), 1u);
  wf::TaskRuntime refusing({.start_thread = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }});
  auto answer = handoff::start_upload(*client, id, refusing);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Value{{"code", "vistrel_handoff_unavailable"},
                            {"requestId", id},
                            {"schemaVersion", "zelph.vistrel-handoff-native/1"},
                            {"status", "failed"}}));
  EXPECT_EQ(handoff::running_uploads(), 0u);
  EXPECT_EQ(HandoffKit::failed_code(), "vistrel_handoff_unavailable");
  EXPECT_TRUE(kit.gateway->handoffs().request_ids().empty()) << "the handoff was not revoked";
  EXPECT_TRUE(kit.gateway->requests("/v1/app/vistrel/handoff/" + id + "/chunk").empty());
  // The status says the same from now on.
  auto status = handoff::handoff_status(*client);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["status"], "failed");
  // A cancel clears the failed handoff, as the page's would.
  ASSERT_TRUE(handoff::handoff_cancel(*client));
  EXPECT_EQ(HandoffKit::slot_phase(), -1);
}

TEST(HandoffFlow, AResumedUploadSendsOnlyWhatTheGatewayLacks) {
  HandoffKit kit;
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);
  // An earlier run delivered the first two chunks.
  kit.gateway->handoffs().preload(id, kit.window->bytes().substr(0, 131'072));

  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(HandoffKit::wait_for([] { return HandoffKit::slot_phase() == 2; }))
      << HandoffKit::failed_code();
  std::vector<std::string> sent;
  for (const auto& seen : kit.gateway->requests("/v1/app/vistrel/handoff/" + id + "/chunk")) {
    sent.push_back(seen.target.substr(seen.target.find('?')));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"?offset=131072", "?offset=196608"}));
  EXPECT_EQ(kit.gateway->handoffs().received(id), kit.window->bytes());
}

TEST(HandoffFlow, AChunkStraddlingTheResumeOffsetIsRefusedAndTheHandoffRevoked) {
  HandoffKit kit;
  kit.window->chunk_plan = [](std::uint64_t offset) -> std::size_t {
    return offset == 0 ? 60'000 : 65'536;
  };
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);
  kit.gateway->handoffs().preload(id, kit.window->bytes().substr(0, 65'536));

  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(HandoffKit::wait_for([] { return handoff::running_uploads() == 0; }));
  EXPECT_EQ(HandoffKit::failed_code(), "vistrel_handoff_offset_invalid");
  EXPECT_TRUE(kit.gateway->requests("/v1/app/vistrel/handoff/" + id + "/chunk").empty());
  const auto deletes = kit.gateway->requests("/v1/app/vistrel/handoff/" + id);
  ASSERT_FALSE(deletes.empty());
  EXPECT_EQ(deletes.back().method, "DELETE");
  EXPECT_TRUE(kit.gateway->handoffs().request_ids().empty());

  auto status = handoff::handoff_status(*client);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["status"], "failed");
  EXPECT_EQ((*status)["code"], "vistrel_handoff_offset_invalid");
  EXPECT_FALSE(wf::vistrel::file::worker_active().load());
}

// A read of the page that breaks down (here an exception out of the host window) ends the
// upload as a step that could not be joined: the slot fails with "vistrel_file_unavailable",
// the handoff is revoked, and the page's reader is free again.
TEST(HandoffFlow, AReadThatBreaksDownEndsTheUploadAsUnavailableAndRevokes) {
  HandoffKit kit;  // 200,000 bytes
  kit.window->chunk_plan = [](std::uint64_t offset) -> std::size_t {
    if (offset == 65'536) throw std::runtime_error("the page went away mid-read");
    return 65'536;
  };
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);

  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(HandoffKit::wait_for([] { return handoff::running_uploads() == 0; }));
  EXPECT_EQ(HandoffKit::failed_code(), "vistrel_file_unavailable");
  const auto chunks = kit.gateway->requests("/v1/app/vistrel/handoff/" + id + "/chunk");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks.front().target, "/v1/app/vistrel/handoff/" + id + "/chunk?offset=0");
  EXPECT_TRUE(kit.gateway->handoffs().request_ids().empty());
  EXPECT_FALSE(wf::vistrel::file::worker_active().load());
}

// The whole upload goes over one kept-open connection, and still every request after the
// status read is preceded by its own hello: the discovery document is read and the gateway
// proven afresh each time.
TEST(HandoffFlow, AnUploadKeepsOneConnectionAndSaysHelloBeforeEveryRequest) {
  HandoffKit kit;  // 200,000 bytes: three chunks of 65,536 and one of 3,392
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);
  const std::size_t before = kit.gateway->requests().size();

  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(HandoffKit::wait_for([] { return HandoffKit::slot_phase() == 2; }))
      << HandoffKit::failed_code();
  const auto all = kit.gateway->requests();
  const std::vector<wf::test::GatewayRequestSeen> upload(all.begin() + static_cast<long>(before),
                                                         all.end());
  const std::string path = "/v1/app/vistrel/handoff/" + id;
  std::vector<std::string> expected{"GET /v1/app/hello", "GET " + path};
  for (const char* offset : {"0", "65536", "131072", "196608"}) {
    expected.push_back("GET /v1/app/hello");
    expected.push_back("PUT " + path + "/chunk?offset=" + offset);
  }
  expected.push_back("GET /v1/app/hello");
  expected.push_back("POST " + path + "/finish");
  std::vector<std::string> seen;
  std::set<int> connections;
  for (const auto& request : upload) {
    seen.push_back(request.method + " " + request.target);
    connections.insert(request.peer_port);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(connections.size(), 1u);
  EXPECT_EQ(kit.gateway->handoffs().received(id), kit.window->bytes());
}

// A gateway whose discovery document changes mid-upload is asked again: the next chunk's hello
// no longer echoes the document's nonce, and the upload ends there.
TEST(HandoffFlow, ANewDiscoveryDocumentMidUploadIsReadBeforeTheNextChunk) {
  HandoffKit kit;
  kit.window->hold_at = 65'536;
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);
  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(kit.window->wait_until_held(10s));

  wf::standin::write_discovery(kit.gateway->discovery(), kit.gateway->port(),
                               std::string(43, 'N'));
  kit.window->release_hold();
  ASSERT_TRUE(HandoffKit::wait_for([] { return handoff::running_uploads() == 0; }));
  EXPECT_EQ(HandoffKit::failed_code(), "app_gateway_nonce_mismatch");
  EXPECT_EQ(kit.gateway->requests("/v1/app/vistrel/handoff/" + id + "/chunk").size(), 1u);
}

TEST(HandoffFlow, CancelMidUploadStopsTheWorkerRevokesAndEmptiesTheSlot) {
  HandoffKit kit;
  kit.window->hold_at = 65'536;
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);
  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(kit.window->wait_until_held(10s));

  auto during = handoff::handoff_status(*client);
  ASSERT_TRUE(during);
  EXPECT_EQ((*during)["status"], "uploading");
  EXPECT_EQ((*during)["nextOffset"], 65'536);

  auto cancelled = handoff::handoff_cancel(*client);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, (Value{{"requestId", id},
                               {"schemaVersion", "zelph.vistrel-handoff-native/1"},
                               {"status", "cancelled"}}));
  ASSERT_TRUE(HandoffKit::wait_for([] { return handoff::running_uploads() == 0; }));
  EXPECT_EQ(HandoffKit::slot_phase(), -1);
  EXPECT_EQ(*handoff::handoff_status(*client),
            (Value{{"schemaVersion", "zelph.vistrel-handoff-native/1"}, {"status", "idle"}}));
  EXPECT_TRUE(kit.gateway->handoffs().request_ids().empty());
  EXPECT_EQ(kit.gateway->requests("/v1/app/vistrel/handoff/" + id + "/chunk").size(), 1u);
  EXPECT_FALSE(wf::vistrel::file::worker_active().load());
  // The upload's page lease was released (the job's own lease went with the claim); the page
  // is told on a worker of its own.
  EXPECT_TRUE(HandoffKit::wait_for([&] { return kit.window->released().size() == 2u; }));
  // With the slot empty a new prepare may proceed.
  kit.inject_prepared_file();
  EXPECT_TRUE(handoff::prepare(*client, wf::test::destination_id));
}

// The owner's revoke runs on the main thread and cancels a running upload under the handoff
// slot's lock; a page that takes its time over the release holds up neither.
TEST(HandoffFlow, ARevokeDuringAReleaseNeitherWaitsForThePageNorHoldsTheSlot) {
  HandoffKit kit;
  kit.window->hold_at = 65'536;
  auto client = kit.connected_client();
  auto [id, token] = approved_handoff(kit, *client);
  ASSERT_TRUE(handoff::start_upload(*client, id));
  ASSERT_TRUE(kit.window->wait_until_held(10s));
  kit.window->hold_releases();

  auto revoked = std::async(std::launch::async,
                            [&kit, id = id] { return handoff::owner_revoke(kit.owner_link(), id); });
  // Declared after the revoke, so that the page lets go before anything waits for the revoke.
  struct LetGo {
    wf::test::FakeHostWindow& window;
    ~LetGo() { window.let_releases_go(); }
  } let_go{*kit.window};

  ASSERT_TRUE(kit.window->wait_until_release_started(10s));
  // The page is still busy with the release: the revoke has answered all the same, and the
  // slot is free for the next command.
  ASSERT_EQ(revoked.wait_for(10s), std::future_status::ready);
  auto answer = revoked.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "ok");
  EXPECT_EQ(*handoff::handoff_status(*client),
            (Value{{"schemaVersion", "zelph.vistrel-handoff-native/1"}, {"status", "idle"}}));
  // Only the job's own lease, let go at the claim, is released so far.
  EXPECT_EQ(kit.window->released().size(), 1u);

  kit.window->let_releases_go();
  ASSERT_TRUE(HandoffKit::wait_for([] { return wf::vistrel::handoff::running_uploads() == 0; }));
  EXPECT_TRUE(HandoffKit::wait_for([&] { return kit.window->released().size() == 2u; }));
  EXPECT_FALSE(wf::vistrel::file::worker_active().load());
}

}  // namespace
