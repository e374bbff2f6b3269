// What the record layer costs on top of parsing: one 28-field record (texts, switches,
// integers of several widths, optionals, a list, a nested record) decoded from its JSON text,
// against parsing the same text alone. The ratio of the two is the figure to watch.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "core/record.hpp"

namespace {

// Stands as the nested record of the benchmark: Membership holds it as an optional, so decoding
// activeHours runs a second field table inside the first. It has to be defined before Membership,
// because std::optional needs the complete type.
struct Window {
  std::string start;
  std::string end;
  std::optional<std::uint8_t> weekdays;
  static constexpr auto fields = wf::rec::table<Window>(
      "Window", wf::rec::field("start", &Window::start), wf::rec::field("end", &Window::end),
      wf::rec::field("weekdays", &Window::weekdays));
};

// Mixes the field shapes whose decoding is to be timed. The sample has to fit the widths chosen
// here: port 47001 is within the 65535 of 16 bits, quotaBytes 107374182400 needs more than 32
// bits, and offsetSeconds -3600 needs a signed type.
struct Membership {
  std::string schemaVersion;
  std::string membershipId;
  std::string citizenship;
  std::string label;
  std::string hubUrl;
  std::string caPath;
  std::string socketPath;
  std::string stateRoot;
  std::optional<std::string> joinedNodeId;
  std::optional<std::string> joinedAt;
  std::optional<std::string> guestProfile;
  bool enabled = false;
  bool lanEnabled = false;
  bool autostart = false;
  std::optional<bool> paused;
  std::uint64_t idleSeconds = 0;
  std::uint32_t tier = 0;
  std::uint16_t port = 0;
  std::uint8_t cpuPercent = 0;
  std::uint8_t gpuPercent = 0;
  std::optional<std::uint8_t> ramPercent;
  std::optional<std::uint8_t> diskPercent;
  std::int64_t offsetSeconds = 0;
  std::optional<std::uint64_t> quotaBytes;
  std::optional<Window> activeHours;
  std::vector<std::string> tags;
  std::optional<std::string> note;
  // The one entry marked defaulted in the table below. The sample supplies "2", so the timing does
  // not cover an absent version.
  std::string version;
  static constexpr auto fields = wf::rec::table<Membership>(
      "Membership", wf::rec::field("schemaVersion", &Membership::schemaVersion),
      wf::rec::field("membershipId", &Membership::membershipId),
      wf::rec::field("citizenship", &Membership::citizenship),
      wf::rec::field("label", &Membership::label), wf::rec::field("hubUrl", &Membership::hubUrl),
      wf::rec::field("caPath", &Membership::caPath),
      wf::rec::field("socketPath", &Membership::socketPath),
      wf::rec::field("stateRoot", &Membership::stateRoot),
      wf::rec::field("joinedNodeId", &Membership::joinedNodeId),
      wf::rec::field("joinedAt", &Membership::joinedAt),
      wf::rec::field("guestProfile", &Membership::guestProfile),
      wf::rec::field("enabled", &Membership::enabled),
      wf::rec::field("lanEnabled", &Membership::lanEnabled),
      wf::rec::field("autostart", &Membership::autostart),
      wf::rec::field("paused", &Membership::paused),
      wf::rec::field("idleSeconds", &Membership::idleSeconds),
      wf::rec::field("tier", &Membership::tier), wf::rec::field("port", &Membership::port),
      wf::rec::field("cpuPercent", &Membership::cpuPercent),
      wf::rec::field("gpuPercent", &Membership::gpuPercent),
      wf::rec::field("ramPercent", &Membership::ramPercent),
      wf::rec::field("diskPercent", &Membership::diskPercent),
      wf::rec::field("offsetSeconds", &Membership::offsetSeconds),
      wf::rec::field("quotaBytes", &Membership::quotaBytes),
      wf::rec::field("activeHours", &Membership::activeHours),
      wf::rec::field("tags", &Membership::tags), wf::rec::field("note", &Membership::note),
      wf::rec::field("version", &Membership::version, wf::rec::defaulted));
};

// Ties the table to the field count that the benchmark's figure is quoted for. The nested Window
// counts as one entry, and a member added without a table entry does not trip this check.
static_assert(Membership::fields.size == 28);

// Both benchmarks read this one string, so their times differ by the work done and not by the
// input. It is built on the first call, which each benchmark makes before its loop, keeping the
// construction out of the timing. Two optionals, paused and diskPercent, are null, so that the
// empty case is decoded as well as the filled one.
const std::string& sample_text() {
  static const std::string text = R"({
  "schemaVersion": "zelph.memberships/1",
  "membershipId": "7f3c2a90-5b1e-4d6f-9a2c-0e8b4f1d7c35",
  "citizenship": "guest",
  "label": "Physics lab — night shift",
  "hubUrl": "https://hub.example.org:8443/pools/physics",
  "caPath": "/home/someone/.local/share/wendlefax/config/memberships/physics/hub-ca.pem",
  "socketPath": "/tmp/wendlefax-1000/physics/control.sock",
  "stateRoot": "/home/someone/.local/share/wendlefax/state/memberships/physics",
  "joinedNodeId": "c2d9e4b1-0a7f-4e3c-8b5d-6f1a2e9c4d70",
  "joinedAt": "2024-02-29T23:59:59Z",
  "guestProfile": "balanced",
  "enabled": true,
  "lanEnabled": false,
  "autostart": true,
  "paused": null,
  "idleSeconds": 900,
  "tier": 3,
  "port": 47001,
  "cpuPercent": 75,
  "gpuPercent": 50,
  "ramPercent": 60,
  "diskPercent": null,
  "offsetSeconds": -3600,
  "quotaBytes": 107374182400,
  "activeHours": {"start": "22:00", "end": "06:30", "weekdays": 31},
  "tags": ["gpu", "night", "lab-3"],
  "note": "kept running over the weekend",
  "version": "2"
})";
  return text;
}

// Gives the baseline for BM_decode_record. The parsed value is a local of the loop body, so
// freeing its tree is timed along with building it.
void BM_parse_only(benchmark::State& state) {
  const std::string& text = sample_text();
  for (auto _ : state) {
    auto value = wf::json::parse(text);
    // A failed parse could stop early and look fast, so it ends the run instead of yielding a
    // figure.
    if (!value) std::abort();
    // Without this the optimizer could drop work whose result is never read.
    benchmark::DoNotOptimize(value);
  }
  // Bytes are counted over the whole run: 1000 iterations of a 900-byte text would report 900000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_parse_only);

// Has the same loop shape as BM_parse_only, so that dividing the two times leaves the record
// layer's share. Keep any change to the loop in step in both.
void BM_decode_record(benchmark::State& state) {
  const std::string& text = sample_text();
  for (auto _ : state) {
    auto record = wf::rec::decode_text<Membership>(text);
    // Also catches a sample that no longer matches the Membership table, for example after a field
    // is added there and not in the text.
    if (!record) std::abort();
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_decode_record);

}  // namespace
