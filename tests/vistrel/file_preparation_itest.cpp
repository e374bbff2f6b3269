// The file job's preparation against a stand-in host window: every chunk the page lends is
// read, bounded and decoded strictly before it is counted and hashed; a page that lends more
// than a chunk's worth, or text that is no proper base64, fails the job.

#include <gtest/gtest.h>

#include <future>

#include "handoff_kit.hpp"
#include "vistrel/host_page.hpp"

namespace {

using namespace std::chrono_literals;
using wf::json::Value;
using wf::test::HandoffKit;
namespace file = wf::vistrel::file;

// Starts a preparation and waits until it is no longer preparing: the last snapshot.
Value prepared_snapshot() {
  auto started = file::file_prepare();
  EXPECT_TRUE(started) << started.error();
  Value last;
  HandoffKit::wait_for([&] {
    last = *file::file_status();
    return last["status"] != "preparing";
  });
  return last;
}

TEST(FilePreparation, AWholeFileIsReadAndHashed) {
  HandoffKit kit(150'000);
  Value ready = prepared_snapshot();
  EXPECT_EQ(ready["status"], "ready") << ready;
  EXPECT_EQ(ready["sha256"], wf::test::sha256_of(kit.window->bytes()));
  EXPECT_EQ(ready["sizeBytes"], 150'000);
}

TEST(FilePreparation, AnOversizedOrMalformedChunkFailsTheJob) {
  struct Case {
    const char* what;
    std::function<std::size_t(std::uint64_t)> plan;
    std::function<std::string(std::string)> text;
  };
  const std::vector<Case> cases = {
      {"one byte over a chunk", [](std::uint64_t) -> std::size_t { return 65'537; }, nullptr},
      {"a text longer than any chunk's",
       nullptr, [](std::string text) { return text + std::string(4 * 1024 * 1024, 'A'); }},
      {"padding in the middle", nullptr, [](std::string text) { return "QQ==" + text; }},
      {"padding inside a group", nullptr, [](std::string text) { return "Q=JD" + text; }},
      {"three padding signs", nullptr, [](std::string text) { return text.substr(0, text.size() - 4) + "Q==="; }},
      {"a length that is no multiple of four", nullptr, [](std::string text) { return text + "QQ"; }},
      {"a byte outside the alphabet", nullptr, [](std::string text) { return "QU-D" + text; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandoffKit kit(100'000);
    kit.window->chunk_plan = c.plan;
    kit.window->data_text = c.text;
    EXPECT_EQ(prepared_snapshot(),
              (Value{{"code", "vistrel_file_invalid_response"}, {"status", "failed"}}));
  }
}

// A new prepare lets the ready job's lease go; a page that takes its time over that release
// holds up neither the file job's slot nor its progress: the status answers meanwhile, and the
// page is told once.
TEST(FilePreparation, AReleaseThePageHoldsKeepsNoLock) {
  HandoffKit kit(100'000);
  auto old = wf::vistrel::file::seam::install_ready_job(kit.window, kit.window->ready_file());
  kit.window->hold_releases();
  auto prepared = std::async(std::launch::async, [] { return file::file_prepare(); });
  ASSERT_TRUE(kit.window->wait_until_release_started(20s));

  auto status = std::async(std::launch::async, [] { return file::file_status(); });
  const bool answered = status.wait_for(20s) == std::future_status::ready;
  kit.window->let_releases_go();
  ASSERT_TRUE(answered) << "the status waited for the page's release";
  auto seen = status.get();
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ((*seen)["status"], "preparing");

  auto started = prepared.get();
  ASSERT_TRUE(started) << started.error();
  Value last;
  ASSERT_TRUE(HandoffKit::wait_for([&] {
    last = *file::file_status();
    return last["status"] != "preparing";
  }));
  EXPECT_EQ(last["status"], "ready") << last;
  EXPECT_EQ(kit.window->releases_of(old->request_id), 1u);
}

TEST(FilePreparation, Base64IsReadStrictly) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"", std::string()},
      {"QUJD", std::string("ABC")},
      {"QUI=", std::string("AB")},
      {"QQ==", std::string("A")},
      {"QUJDQQ==", std::string("ABCA")},
      {"QQ==QUJD", std::nullopt},
      {"Q=JD", std::nullopt},
      {"QU=D", std::nullopt},
      {"Q===", std::nullopt},
      {"====", std::nullopt},
      {"QUJ", std::nullopt},
      {"QUJD\n", std::nullopt},
      {"QU-D", std::nullopt},
      {"+/+/", std::string("\xFB\xFF\xBF")},
      {"/w==", std::string("\xFF")},
      {"QR==", std::string("A")},
      {"AAAAQU-D", std::nullopt},
      {"QUJDQUJDQ!==", std::nullopt},
      {"QUJDQUJDQUJDQUJDQUJD", std::string("ABCABCABCABCABC")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file::base64_decode(c.text), c.bytes) << c.text;
  }
}

}  // namespace
