#pragma once
// Where the daemon commands read this machine's setup target and home policy target. Both
// are built anew on every read. Commands use live(); a test wraps the live builders to change
// a file between two reads, which is exactly the race the commands' re-reads guard against.

#include <functional>

#include "config/policy_target.hpp"
#include "config/setup_target.hpp"
#include "core/result.hpp"

namespace wf::agent {

struct TargetSources {
  std::function<Result<setup_target::Target>()> setup;
  std::function<Result<policy_target::Target>()> policy;

  static const TargetSources& live();
};

}  // namespace wf::agent
