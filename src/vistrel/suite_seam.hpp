#pragma once
// For the suites only, never the application: the Vistrel layer's process-wide state put back
// as a fresh process holds it, so that a test starts clean whatever ran before it in the same
// process (a test program run whole, in any order).

namespace wf::vistrel::seam {

// The process-wide gateway client is made again on its next use, from the environment as it
// is then. A client handed out before stays alive for whoever still holds it.
void forget_app_client();

// Empties the file-job slot and the handoff slot (clearing a poisoned lock), drops the host
// window finder, forgets the process-wide gateway client and sets the pools' source epoch back
// to 0. Only while no upload task and no
// file worker runs: false, with nothing changed, otherwise.
bool reset_process_state();

}  // namespace wf::vistrel::seam
