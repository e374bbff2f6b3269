#pragma once
// The one way in to the file job's later steps without a Vistrel window: the suites (never the
// application) name a host window of their own and place a prepared file in the file-job slot,
// as a finished preparation would have left it.

#include <functional>
#include <memory>

#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel::file::seam {

void set_window_finder(std::function<std::shared_ptr<HostWindow>()> finder);

struct ReadyFile {
  std::string mime;
  std::string sha256;
  std::string fileGenerationId;
  Playback playback;
  std::uint64_t sizeBytes = 0;
  std::uint64_t ageMs = 0;
};

// Puts a Ready job held by this window into the slot, in place of any job there.
std::shared_ptr<Job> install_ready_job(const std::shared_ptr<HostWindow>& window, ReadyFile file);

}  // namespace wf::vistrel::file::seam
