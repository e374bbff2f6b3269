// What one acceptance costs when its consent record has grown long: an append to a record of
// 100,000 entries (3.7 MB, near the 4 MiB a record may be), which also drops all but the
// newest 64, against an append to a record of 10 entries (the baseline of the same run). Each
// iteration writes the record afresh, outside the timing. The figure to watch is the ratio of
// the two and the long append's own time, which must stay well under a second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json_text.hpp"
#include "grants/consent_record.hpp"

namespace {

namespace fs = std::filesystem;

constexpr wf::grants::ConsentKind kind{"bench-consent.json", "zelph.bench-consent/1",
                                       "bench-consent", 64};

std::string record_text(std::size_t entries) {
  std::string text = "{\"entries\":[";
  for (std::size_t i = 0; i < entries; ++i) {
    if (i != 0) text += ',';
    text += "{\"accepted\":\"2026-01-01T00:00:00Z\"}";
  }
  text += "],\"schemaVersion\":\"zelph.bench-consent/1\"}";
  return text;
}

class Directory {
 public:
  Directory() {
    std::string pattern = (fs::temp_directory_path() / "wf-consent-bench-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~Directory() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

void BM_AppendToRecord(benchmark::State& state) {
  const std::string text = record_text(static_cast<std::size_t>(state.range(0)));
  if (text.size() > wf::grants::consent_record_max_bytes) {
    state.SkipWithError("the record is larger than a record may be");
    return;
  }
  Directory dir;
  const wf::json::Value fields{{"n", -1}};
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::ofstream out(dir.path() / kind.file, std::ios::trunc);
      out << text;
    }
    state.ResumeTiming();
    auto appended = wf::grants::append_consent_entry(kind, fields, dir.path());
    if (!appended) {
      state.SkipWithError(appended.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(appended);
  }
}

BENCHMARK(BM_AppendToRecord)->Arg(10)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
