/*
 * Runs a whole handoff inside one test process, with the host page, the daemon and the gateway all
 * faked. HandoffKit leads the file code to its FakeHostWindow through a finder, and passes the
 * owner's verbs from the fake daemon to the gateway's desk, so an approval sent over the socket is
 * the one the upload meets there. A test connects a client, injects the file, prepares, approves
 * and starts the upload, then polls with wait_for because the worker runs beside it. The finder
 * and the slots are shared by the whole process, so kits must not overlap.
 */
#pragma once
// What the file handoff's suites share: a stand-in Vistrel host window that lends a file of
// bytes through the transfer protocol (begin, poll, read, clock, release), a prepared file
// placed in the file-job slot through the seam, the fake daemon answering the owner's verbs
// from the fake gateway's handoff desk, and a gateway client connected as the owner approved.

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "gateway_client_kit.hpp"
#include "vistrel/file_seam.hpp"
#include "vistrel/handoff_owner.hpp"
#include "vistrel/handoff_slot.hpp"
#include "vistrel/handoff_upload.hpp"
#include "vistrel/vistrel_file.hpp"

namespace wf::test {

// Gives "sha256:" and 64 lower-case hex digits, high half of each byte first: 0xA3 becomes "a3".
// Digests are compared as text, so the case matters.
inline std::string sha256_of(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text = "sha256:";
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(hex[out[i] >> 4]);
    text.push_back(hex[out[i] & 0x0F]);
  }
  return text;
}

inline std::string base64_of(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. One byte needs 5, and the resize below cuts that to the 4 of real
  // text; empty input ends up empty.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

inline std::string file_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 977 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0 but byte 65'536
  // is 67, so a chunk stored at the wrong offset shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

// The host page of a Vistrel window holding one file, answering the evaluated expressions.
class FakeHostWindow : public vistrel::file::HostWindow {
 public:
  explicit FakeHostWindow(std::string bytes) : m_bytes(std::move(bytes)) {}

  // Cuts the JSON command out of the script, between "? read(" (7 characters) and the last ") :
  // null;", and answers as the page would. A script without that frame, or with a command that
  // does not parse, gives nullopt and is not recorded.
  std::optional<json::Value> evaluate(const std::string& script) override {
    const auto open = script.find("? read(");
    const auto close = script.rfind(") : null;");
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    auto command = json::parse(script.substr(open + 7, close - open - 7));
    if (!command) return std::nullopt;
    const std::string action = (*command)["action"];
    const std::string id = (*command)["requestId"];
    json::Value answer{{"schemaVersion", "zelph.vistrel-file-host/1"}, {"requestId", id}};
    // A unique_lock, since the release branch waits on it. chunk_plan and data_text run under this
    // lock, so they must not call the window's locking methods; if one throws, the lock is let go.
    std::unique_lock lock(m_lock);
    m_scripts.push_back(script);
    if (action == "begin") {
      answer["status"] = "waiting";
    } else if (action == "poll") {
      answer["status"] = "ready";
      answer["size"] = m_bytes.size();
      answer["mime"] = mime;
      answer["playback"] = playback_json();
      answer["ageMs"] = 250;
      answer["fileGenerationId"] = generation;
    } else if (action == "read") {
      const std::uint64_t offset = (*command)["offset"];
      // A held read answers "waiting" at once and blocks nobody. The chunk goes out when the same
      // offset is asked for again after release_hold.
      if (hold_at && *hold_at == offset) {
        m_held = true;
        m_changed.notify_all();
        answer["status"] = "waiting";
        return answer;
      }
      // By default 200,000 bytes make three chunks of 65,536 and one of 3,392. A plan may ask for
      // more than is left, because substr stops at the end.
      const std::size_t length = chunk_plan ? chunk_plan(offset)
                                            : std::min<std::size_t>(65'536, m_bytes.size() - offset);
      answer["status"] = "chunk";
      answer["offset"] = offset;
      std::string text = base64_of(std::string_view(m_bytes).substr(offset, length));
      answer["data"] = data_text ? data_text(std::move(text)) : std::move(text);
    } else if (action == "clock") {
      answer["status"] = "clock";
      json::Value clock = playback_json();
      clock["fileGenerationId"] = generation;
      answer["clock"] = clock;
    } else if (action == "release") {
      // A page busy with the release keeps whoever evaluates it waiting until the test lets go.
      if (m_hold_release) {
        m_release_started = true;
        m_changed.notify_all();
        // The wait gives up m_lock, so released() still answers meanwhile and does not yet list
        // this id.
        m_changed.wait(lock, [this] { return !m_hold_release; });
      }
      m_released.insert(id);
      answer["status"] = "released";
    }
    return answer;
  }
  bool present() const override { return m_present.load(); }

  json::Value playback_json() const {
    return {{"state", "paused"}, {"localFile", true}, {"width", 1920}, {"height", 1080},
            {"timeMs", 42'000}};
  }
  // The state a finished job would hold. Its numbers repeat playback_json and the poll answer, so
  // change them together.
  vistrel::file::seam::ReadyFile ready_file() const {
    return {mime, sha256_of(m_bytes), generation,
            {1920, 1080, 42'000, vistrel::file::PlaybackState::paused, true},
            m_bytes.size(), 250};
  }
  // m_held is not reset, so once a read has been held this returns true at once, even after
  // release_hold.
  bool wait_until_held(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, limit, [this] { return m_held; });
  }
  bool wait_until_release_started(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, limit, [this] { return m_release_started; });
  }
  void hold_releases() {
    std::lock_guard lock(m_lock);
    m_hold_release = true;
  }
  void let_releases_go() {
    std::lock_guard lock(m_lock);
    m_hold_release = false;
    m_changed.notify_all();
  }
  std::set<std::string> released() const {
    std::lock_guard lock(m_lock);
    return m_released;
  }
  // How many release commands for this request id the page was given.
  std::size_t releases_of(const std::string& id) const {
    std::lock_guard lock(m_lock);
    std::size_t count = 0;
    for (const auto& script : m_scripts) {
      // Matches the command's exact text, with requestId right after action and no spaces. Repeats
      // count here, while released() lists an id once, and a release still being held counts
      // already.
      if (script.find(R"("action":"release","requestId":")" + id + "\"") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }
  // Lends the held chunk from now on.
  void release_hold() {
    std::lock_guard lock(m_lock);
    hold_at.reset();
  }
  // Changes present() alone; evaluate goes on answering.
  void close() { m_present = false; }
  const std::string& bytes() const { return m_bytes; }

  std::string mime = "video/mp4";
  std::string generation = "gen-1";
  std::function<std::size_t(std::uint64_t)> chunk_plan;
  // What the page sends as a chunk's data, given the chunk's base64 text.
  std::function<std::string(std::string)> data_text;
  // Set this before the upload starts, as tests write it without the lock; later changes go
  // through release_hold.
  std::optional<std::uint64_t> hold_at;

 private:
  std::string m_bytes;
  std::atomic<bool> m_present{true};
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_hold_release = false;
  bool m_release_started = false;
  std::vector<std::string> m_scripts;
  std::set<std::string> m_released;
};

inline constexpr const char* destination_id = "5b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c";

class HandoffKit : public GatewayKit {
 public:
  // The default size gives an upload of four chunks, enough to hold, resume or break one midway.
  explicit HandoffKit(std::size_t size = 200'000)
      : window(std::make_shared<FakeHostWindow>(file_bytes(size))) {
    gateway->handoffs().add_destination(destination_id, "Owner headset");
    agent.on("vistrel-handoff-approve", [this](const AgentRequest& r) {
      return AgentAnswer::json(gateway->handoffs().owner_approve((*r.parsed)["vistrel"]));
    });
    agent.on("vistrel-handoff-revoke", [this](const AgentRequest& r) {
      return AgentAnswer::json(gateway->handoffs().owner_revoke((*r.parsed)["vistrel"]));
    });
    agent.on("vistrel-handoff-status", [this](const AgentRequest&) {
      return AgentAnswer::json(gateway->handoffs().owner_status());
    });
    // The finder outlives this constructor in shared state, so it holds the window weakly and
    // finds nothing once the window is gone.
    std::weak_ptr<FakeHostWindow> weak = window;
    vistrel::file::seam::set_window_finder([weak]() -> std::shared_ptr<vistrel::file::HostWindow> {
      return weak.lock();
    });
  }
  ~HandoffKit() {
    // The upload task holds the client; it ends before the client goes.
    wait_for([] { return vistrel::handoff::running_uploads() == 0; });
    // Keeps a later test from being led to this kit's window.
    vistrel::file::seam::set_window_finder(nullptr);
  }

  // A client whose app connection the owner approved.
  std::unique_ptr<vistrel::VistrelAppClient> connected_client() {
    auto made = client();
    auto asked = made->request();
    const std::string id = (*asked)["requestId"];
    // Approved straight at the registry; the poll has to follow, as that is how the client learns
    // of it.
    gateway->registry().approve(id);
    made->poll();
    return made;
  }

  void inject_prepared_file() { vistrel::file::seam::install_ready_job(window, window->ready_file()); }

  vistrel::handoff::OwnerLink owner_link() {
    // The path is copied, so the link does not refer back to the kit and can be used from another
    // thread.
    const std::filesystem::path socket = agent.path();
    return [socket](json::Value request, agent::Timeout timeout) {
      return agent::control_request_at(socket, std::move(request), timeout);
    };
  }

  // Tests the condition before the first sleep, then every 5 ms, and gives false once the limit
  // has passed.
  static bool wait_for(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The slot's phase index (0 prepared, 1 uploading, 2 ticket, 3 failed), or -1 when empty.
  static int slot_phase() {
    auto slot = vistrel::handoff::current().lock();
    if (!slot || !**slot) return -1;
    // The number is the alternative's place in the phase variant, so reordering the phases changes
    // what the tests compare.
    return static_cast<int>((**slot)->phase.index());
  }
  // Empty both for an empty slot and for a handoff in any phase but failed.
  static std::string failed_code() {
    auto slot = vistrel::handoff::current().lock();
    if (!slot || !**slot) return {};
    auto* failed = std::get_if<vistrel::handoff::phase::Failed>(&(**slot)->phase);
    return failed ? failed->code : std::string();
  }

  std::shared_ptr<FakeHostWindow> window;
};

}  // namespace wf::test
