#pragma once
// A machine to stop: this machine's fake daemon, fake membership daemons listed in a real
// memberships registry, a personal pool record when the machine holds a pool, and a fake
// `systemctl` on PATH that says, per unit, how `systemctl --user stop <unit>` ends.
//
//   wf::test::StopWorld world;                        // home daemon answers "shutdown" ok
//   auto& m = world.add_membership("guest-a");        // its own daemon, listed in the registry
//   world.add_silent_membership("guest-b");           // listed, but no daemon listens there
//   world.hold_pool();                                 // hub/pool.json: this machine is the hub
//   world.unit_ends("wendlefax-hub-postgres.service", 5);
//   ... stop_everything() ...
//   world.systemctl_calls();                          // {"--user stop wendlefax-hub.service", ...}

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/memberships_registry.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_agent.hpp"

namespace wf::test {

class StopWorld {
 public:
  StopWorld();

  // A membership with a daemon of its own that answers "shutdown" with status ok; the registry
  // file is written anew.
  FakeAgent& add_membership(const std::string& id);
  // A membership whose socket nobody listens on.
  void add_silent_membership(const std::string& id);
  // Makes the registry file unreadable to the application (another schema tag).
  void break_registry() const;
  // Writes the personal pool record, so that this machine holds the pool's hub.
  void hold_pool() const;

  // How `systemctl --user stop <unit>` ends: the exit status (0 by default) and what it writes
  // on standard error; a negative status kills the fake with that signal instead.
  void unit_ends(std::string_view unit, int status, std::string_view err = "") const;
  // The argument lines of every systemctl run, in order.
  std::vector<std::string> systemctl_calls() const;
  // Leaves no systemctl to be found: the fake is removed and PATH holds only its directory.
  void remove_systemctl();

  std::string registry_error_text() const;

  DaemonHome daemon;

 private:
  void write_registry() const;

  std::filesystem::path m_state;
  std::vector<memberships::MembershipEntry> m_entries;
  std::vector<std::unique_ptr<FakeAgent>> m_daemons;
};

}  // namespace wf::test
