#pragma once
// Advancing a new file job while the Vistrel window is there: begin a lease in the host page,
// wait until the page holds the file, read every chunk from offset 0 to count and hash it, then
// make the job Ready with what the page reported. Runs as a task of its own; a cancel, a
// failure at a snapshot or a claim stops it at its next step.

#include <memory>

#include "vistrel/host_page.hpp"
#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel::file {

void start_preparation(std::shared_ptr<Job> job);

// Reads one chunk at this offset through the lease named by request_id: its bytes, or a code.
Result<std::string> read_chunk(const std::weak_ptr<HostWindow>& window,
                               const std::string& request_id, std::uint64_t offset,
                               std::uint64_t size, const Wait& wait);

// A playback reading of the page (the five keys), or nothing when it is not one.
std::optional<Playback> playback_of(const json::Value& value);

}  // namespace wf::vistrel::file
