#pragma once
// The work a stand-in pool's hub keeps: WebAssembly modules, workloads, input artifacts and
// job groups, all in memory for the run. It cannot run a module, so it plays the pool: a
// submitted group's jobs wait a moment, run, and are accepted a few seconds after the
// submission. The built-in sha256-manifest workload's jobs are accepted without an output
// (their proof is the acceptance); other workloads' jobs leave a short text output naming
// their input, which the operator can fetch. One finished group is there from the start, so
// the Work section has something to show on a fresh pool.

#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>

#include "standin_hub_home.hpp"

namespace wf::standin {

class StandinWork {
 public:
  explicit StandinWork(std::string pool_id);
  ~StandinWork();
  StandinWork(const StandinWork&) = delete;
  StandinWork& operator=(const StandinWork&) = delete;

  // Answers the work routes of the operator interface (the caller has checked the bearer
  // credential); false for any other route.
  bool serve(const httplib::Request& req, httplib::Response& res);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace wf::standin
