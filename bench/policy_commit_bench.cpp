// One Vistrel policy commit against the floor of its own durable writes: the same record
// bytes written to a staging file, synced, renamed over the record and the directory synced.
// Everything the commit adds (its reads and checks, the lock, the card, the first lock file
// sync) shows in the ratio printed at the end, measured in the same run on the same disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "vistrel_policy/policy_operations.hpp"

namespace {

namespace fs = std::filesystem;
namespace vp = wf::vistrel_policy;

fs::path scratch(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmp ? tmp : "/tmp") / (std::string("wf-policy-bench-") + name + "-" +
                                                 std::to_string(getpid()));
  fs::remove_all(dir);
  return dir;
}

vp::PolicyInput choices(std::uint64_t ceiling) {
  vp::PolicyInput p;
  p.microphone_allowed = true;
  p.daily_generation_micro_credits = ceiling;
  p.media_destination_grants = {{vp::DestinationKind::device, "living-room-tv", "Living room", vp::MediaRoute::directSealed}};
  return p;
}

void BM_commit(benchmark::State& state) {
  const fs::path dir = scratch("commit") / "config" / "vistrel";
  const vp::FileStore store(dir);
  vp::PolicyVersion version;
  std::uint64_t ceiling = 0;
  for (auto _ : state) {
    // Alternating ceilings keep every commit a real change with a card of its own.
    const vp::PolicyInput next = choices(++ceiling % 2);
    auto saved = vp::commit_policy(store, version, next, vp::render_card(next).sha256, true);
    if (!saved) {
      state.SkipWithError(saved.error().message.c_str());
      break;
    }
    version = saved->version;
  }
  fs::remove_all(dir.parent_path().parent_path());
}
BENCHMARK(BM_commit)->UseRealTime();

void BM_fsync_floor(benchmark::State& state) {
  const fs::path dir = scratch("floor");
  fs::create_directories(dir);
  vp::PolicyRecord record{"zelph.vistrel-policy/1", 1, std::nullopt, choices(1)};
  const std::string bytes = *vp::serialize_record(record);
  const std::string staging = (dir / ".policy.tmp").string();
  const std::string target = (dir / "policy.json").string();
  const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (auto _ : state) {
    const int fd = open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    fsync(fd) == 0 && close(fd) == 0 && rename(staging.c_str(), target.c_str()) == 0 &&
                    fsync(dirfd) == 0;
    if (!ok) {
      state.SkipWithError("the floor's own write failed");
      break;
    }
  }
  close(dirfd);
  fs::remove_all(dir);
}
BENCHMARK(BM_fsync_floor)->UseRealTime();

// Keeps each benchmark's real time per iteration, to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto commit = reporter.seconds.find("BM_commit");
  const auto floor = reporter.seconds.find("BM_fsync_floor");
  if (commit != reporter.seconds.end() && floor != reporter.seconds.end() && floor->second > 0) {
    std::printf("commit / fsync floor: %.2f\n", commit->second / floor->second);
  }
  return 0;
}
