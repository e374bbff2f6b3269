// Upload throughput of a file handoff to the stand-in app gateway (the status read, the page
// reads through the host window, the digest, every chunk's PUT with its strict answer and
// recorded progress, and the finish) against libcurl PUTting the same bytes in the same
// 64 KiB chunks to the same chunk endpoint of a second handoff, and against libcurl sending a
// hello before each of those PUTs on the same connection, in the same iterations, the three
// taking turns going first, each over a connection of its own for each upload.
//
// Counters: "ratio", the handoff's time over curl's bare PUTs over all rounds;
// "round_ratio_median", the median of the rounds' own ratios (a burst of load on a shared
// machine moves it less); "MiB/s", the handoff's own rate; "curl_hello_put_over_put", libcurl's
// hello-and-PUT over its bare PUTs, and "ratio_over_hello_put", the handoff over libcurl's
// hello-and-PUT: how much of the ratio the second request per chunk alone accounts for. The
// ratio compares the whole upload as the handoff must make it (a discovery read and a hello
// before each of its requests, the page reads, the digest, the status read and the finish) with
// the bare transport of the same bytes.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "app_gateway_server.hpp"
#include "vistrel/app_client.hpp"
#include "vistrel/file_seam.hpp"
#include "vistrel/handoff_prepare.hpp"
#include "vistrel/handoff_slot.hpp"
#include "vistrel/handoff_status.hpp"
#include "vistrel/handoff_upload.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wf;
constexpr std::size_t file_size = 8 << 20;
constexpr const char* device = "5b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c";

std::string base64_of(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string sha256_of(std::string_view bytes) {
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

// A host page lending one file in 64 KiB chunks.
class HostWindow : public vistrel::file::HostWindow {
 public:
  explicit HostWindow(std::string bytes) : m_bytes(std::move(bytes)) {}
  std::optional<json::Value> evaluate(const std::string& script) override {
    const auto open = script.find("? read(");
    const auto close = script.rfind(") : null;");
    auto command = json::parse(script.substr(open + 7, close - open - 7));
    const std::string action = (*command)["action"];
    json::Value answer{{"schemaVersion", "zelph.vistrel-file-host/1"}, {"requestId", (*command)["requestId"]}};
    if (action == "poll") {
      answer.update({{"status", "ready"}, {"size", m_bytes.size()}, {"mime", "video/mp4"},
                     {"playback", playback()}, {"ageMs", 0}, {"fileGenerationId", "g"}});
    } else if (action == "read") {
      const std::size_t offset = (*command)["offset"];
      answer.update({{"status", "chunk"}, {"offset", offset},
                     {"data", base64_of(std::string_view(m_bytes).substr(offset, 65'536))}});
    } else if (action == "clock") {
      json::Value clock = playback();
      clock["fileGenerationId"] = "g";
      answer.update({{"status", "clock"}, {"clock", clock}});
    } else {
      answer["status"] = action == "begin" ? "waiting" : "released";
    }
    return answer;
  }
  bool present() const override { return true; }
  static json::Value playback() {
    return {{"state", "paused"}, {"localFile", true}, {"width", 640}, {"height", 480}, {"timeMs", 0}};
  }
  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

struct World {
  World() : dir(fs::temp_directory_path() / ("wf-handoff-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    gateway = std::make_unique<standin::StandinAppGateway>(registry, standin::AppGatewaySettings{
                                                                         .discovery = dir / "app-gateway.json"});
    gateway->handoffs().add_destination(device, "Bench headset");
    auto http = vistrel::GatewayHttp::make();
    client = std::make_unique<vistrel::VistrelAppClient>(
        vistrel::GatewayPeer(dir / "app-gateway.json", std::move(*http), Programs::system()),
        [this](json::Value, agent::Timeout) -> Result<json::Value> {
          return json::Value{{"schemaVersion", agent::control_schema}, {"status", "ok"},
                             {"policy", {{"effectiveAppConnections", true}}}, {"apps", registry.apps()}};
        });
    auto asked = client->request();
    registry.approve((*asked)["requestId"]);
    client->poll();
    token_id = client->view()["tokenId"];
  }
  ~World() {
    gateway->stop();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  fs::path dir;
  standin::AppRegistry registry;
  std::unique_ptr<standin::StandinAppGateway> gateway;
  std::unique_ptr<vistrel::VistrelAppClient> client;
  std::string token_id;
};

// The bearer token the stand-in issued, read back from the registry's one grant.
std::string bearer_of(World& world) {
  // The client keeps its token in memory only; the stand-in's registry knows it too.
  auto credential = world.client->handoff_credential(std::nullopt);
  return credential ? credential->token : std::string();
}

void BM_HandoffUploadAgainstCurl(benchmark::State& state) {
  World world;
  std::string bytes(file_size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  auto window = std::make_shared<HostWindow>(std::move(bytes));
  vistrel::file::seam::set_window_finder([window] { return window; });
  const std::string sha = sha256_of(window->bytes());
  const std::string bearer = bearer_of(world);
  const std::string base = "http://127.0.0.1:" + std::to_string(world.gateway->port());

  // The handoff's upload, from the command to the ticket: seconds, or nothing when it failed.
  auto run_ours = [&]() -> std::optional<double> {
    state.PauseTiming();
    vistrel::file::seam::install_ready_job(
        window, {"video/mp4", sha, "g", {640, 480, 0, vistrel::file::PlaybackState::paused, true}, file_size, 0});
    auto view = vistrel::handoff::prepare(*world.client, device);
    const std::string id = (*view)["requestId"];
    world.gateway->handoffs().owner_approve(
        {{"appTokenId", world.token_id}, {"requestId", id}, {"cardSha256", (*view)["cardSha256"]}, {"acknowledged", true}});
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    (void)vistrel::handoff::start_upload(*world.client, id);
    vistrel::handoff::wait_until_no_uploads();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    const bool whole = world.gateway->handoffs().received(id) == window->bytes() && [&] {
      auto slot = vistrel::handoff::current().lock();
      return slot && **slot && std::holds_alternative<vistrel::handoff::phase::Ticket>((**slot)->phase);
    }();
    (void)vistrel::handoff::handoff_cancel(*world.client);
    state.ResumeTiming();
    return whole ? std::optional(took) : std::nullopt;
  };

  // libcurl PUTting the same chunks to the chunk path of a handoff of its own, approved the
  // same way; with `hello`, each PUT follows a hello on the same connection, the two requests
  // per chunk the handoff makes.
  auto run_theirs = [&](bool hello) -> std::optional<double> {
    state.PauseTiming();
    auto second = world.gateway->handoffs().prepare(
        world.token_id, {{"fileSha256", sha}, {"sizeBytes", file_size}, {"mime", "video/mp4"},
                         {"destinationDeviceId", device}, {"sourceClock", json::Value::object()}});
    const std::string other = second.fields["review"]["requestId"];
    world.gateway->handoffs().owner_approve({{"appTokenId", world.token_id}, {"requestId", other},
                                             {"cardSha256", second.fields["review"]["cardSha256"]},
                                             {"acknowledged", true}});
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    // A handle, and with it a connection, of this upload's own, as the handoff opens one for
    // each of its uploads: a connection kept warm from the rounds before would carry the bytes
    // faster than any upload's first one.
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + bearer).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    headers = curl_slist_append(headers, "Expect:");
    const std::string hello_url = base + "/v1/app/hello";
    for (std::size_t offset = 0; offset < file_size; offset += 65'536) {
      if (hello) {
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, hello_url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
        curl_easy_perform(curl);
      }
      const std::string url = base + "/v1/app/vistrel/handoff/" + other + "/chunk?offset=" + std::to_string(offset);
      curl_easy_reset(curl);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, window->bytes().data() + offset);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(65'536));
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
      curl_easy_perform(curl);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    const bool whole = world.gateway->handoffs().received(other).size() == file_size;
    state.ResumeTiming();
    return whole ? std::optional(took) : std::nullopt;
  };

  // The three take turns going first, so that none always meets the gateway (and the allocator
  // behind it) in the state another left.
  double ours = 0;
  double theirs = 0;
  double theirs_with_hello = 0;
  std::vector<double> ratios;
  std::size_t round = 0;
  for (auto _ : state) {
    std::optional<double> a;
    std::optional<double> b;
    std::optional<double> c;
    for (std::size_t turn = 0; turn < 3; ++turn) {
      switch ((round + turn) % 3) {
        case 0: a = run_ours(); break;
        case 1: b = run_theirs(false); break;
        default: c = run_theirs(true); break;
      }
    }
    ++round;
    if (!a) {
      state.SkipWithError("the handoff did not reach its ticket");
      break;
    }
    if (!b || !c) {
      state.SkipWithError("curl's upload did not arrive whole");
      break;
    }
    ours += *a;
    theirs += *b;
    theirs_with_hello += *c;
    ratios.push_back(*a / *b);
  }
  vistrel::file::seam::set_window_finder(nullptr);
  if (theirs > 0) {
    state.counters["ratio"] = ours / theirs;
    // What the hello before each request costs bare libcurl, and ours against that.
    state.counters["curl_hello_put_over_put"] = theirs_with_hello / theirs;
    state.counters["ratio_over_hello_put"] = ours / theirs_with_hello;
  }
  if (!ratios.empty()) {
    std::ranges::sort(ratios);
    const std::size_t n = ratios.size();
    state.counters["round_ratio_median"] =
        n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  }
  if (ours > 0) {
    state.counters["MiB/s"] = static_cast<double>(state.iterations()) * file_size / (1 << 20) / ours;
  }
}
BENCHMARK(BM_HandoffUploadAgainstCurl)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
