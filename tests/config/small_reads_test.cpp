// The small reads of the status and identity commands (the identity state, the hub's records,
// the app configuration) against a path that keeps changing between a regular file and a pipe:
// each read judges what it opened, so a pipe swapped in after a look at the path can never hold
// it waiting for a writer that does not come.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "config/app_config.hpp"
#include "config/pool_record.hpp"
#include "config/state_fingerprint.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

struct SmallRead {
  const char* name;
  // Reads the path; true when it gave the regular file's bytes.
  std::function<bool(const fs::path&)> read;
};

const std::string small_reads_document =
    R"({"schemaVersion":"zelph.app-config/1","autostart":true})";

const SmallRead small_reads[] = {
    {"read_small_file",
     [](const fs::path& path) { return wf::config::read_small_file(path, 4096).has_value(); }},
    {"bounded_read",
     [](const fs::path& path) { return wf::hub::bounded_read(path, 4096).has_value(); }},
    {"load_app_config",
     [](const fs::path&) { return wf::app_config::load_app_config().has_value(); }},
};

class SmallReads : public ::testing::TestWithParam<SmallRead> {
 protected:
  void SetUp() override {
    fs::create_directories(target.parent_path());
    wf::test::write_file(regular, small_reads_document, 0600);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  }

  // Points the path at the regular file or at the pipe, in one rename.
  void point_at(const fs::path& what) {
    const fs::path next = target.parent_path() / "app.json.next-link";
    fs::remove(next);
    fs::create_symlink(what, next);
    fs::rename(next, target);
  }

  wf::test::TempHome home;
  fs::path target = home.personal_dir() / "config" / "app.json";
  fs::path regular = home.root() / "regular.json";
  fs::path pipe = home.root() / "pipe";
};

TEST_P(SmallReads, APipeInTheFilesPlaceNeverHoldsTheRead) {
  const SmallRead& reader = GetParam();
  point_at(pipe);
  EXPECT_FALSE(reader.read(target)) << "a pipe is not a regular file";
  point_at(regular);
  EXPECT_TRUE(reader.read(target));

  // Swapped back and forth while the reads run: every read ends, whatever it found.
  std::atomic<bool> reading{true};
  std::atomic<int> reads{0};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (reading.load()) {
      point_at(swaps.load() % 2 == 0 ? pipe : regular);
      ++swaps;
    }
  });
  std::thread reads_thread([&] {
    for (int i = 0; i < 3000; ++i) {
      (void)reader.read(target);
      ++reads;
    }
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reads.load() < 3000 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool all_ended = reads.load() == 3000;
  reading = false;
  swapper.join();
  if (!all_ended) {
    ADD_FAILURE() << reader.name << " waited on the pipe after " << reads.load() << " reads";
    // A read stuck opening the pipe is let go by a writer, so that the suite can end.
    while (reads.load() < 3000) {
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  reads_thread.join();
  EXPECT_GT(swaps.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachReader, SmallReads, ::testing::ValuesIn(small_reads),
                         [](const ::testing::TestParamInfo<SmallRead>& reader_info) {
                           return std::string(reader_info.param.name);
                         });

}  // namespace
