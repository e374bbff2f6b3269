/*
 * Clears the layer's shared state in separate steps after a single check for running work, so
 * callers must start no upload or file worker until it returns.
 */
#include "vistrel/suite_seam.hpp"

#include "vistrel/file_seam.hpp"
#include "vistrel/handoff_slot.hpp"
#include "vistrel/handoff_upload.hpp"
#include "vistrel/pool_snapshots.hpp"
#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel::seam {

bool reset_process_state() {
  if (handoff::running_uploads() != 0 || file::worker_active().load()) return false;
  handoff::current().renew();
  file::current().renew();
  file::seam::set_window_finder(nullptr);
  forget_app_client();
  pool_source_epoch() = 0;
  return true;
}

}  // namespace wf::vistrel::seam
