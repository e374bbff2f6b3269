/*
 * Ties the live sources to the home setup and policy targets.
 */
#include "agent/target_sources.hpp"

#include "config/policy_resolution.hpp"

namespace wf::agent {

const TargetSources& TargetSources::live() {
  // Holds functions, not targets, so asking twice can reveal a change in between.
  static const TargetSources sources{
      [] { return setup_target::home_setup_target(); },
      [] { return policy_target::home_policy_target(); },
  };
  return sources;
}

}  // namespace wf::agent
