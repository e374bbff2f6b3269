#pragma once
// What the memberships suites share: a private home whose configuration names this machine's
// control socket and the three fake membership programs, and helpers that record memberships in the
// registry with their own roots and daemon sockets.
//
//   wf::test::MembershipHome home;
//   wf::test::FakeAgent daemon(home.socket_for("guest-1"));
//   home.record(home.entry("guest-1", "guest"));     // root made, identity file inside
//   home.ids();                                       // {"guest-1"}

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/memberships_registry.hpp"
#include "support/fake_membership_programs.hpp"
#include "support/temp_home.hpp"

namespace wf::test {

class MembershipHome {
 public:
  // ZELPH_AGENT_CONTROL_SOCKET_PATH names home_socket(); the programs' variables name the fakes.
  MembershipHome();

  std::string home_socket() const;
  // Where a test puts the fake daemon of a membership (short enough for a socket address).
  std::filesystem::path socket_for(std::string_view id) const;

  // An entry as a join records it: its root where the registry's layout puts it (created, with an
  // identity file inside), its socket at socket_for(id), the label "<id>'s pool".
  memberships::MembershipEntry entry(std::string_view id, std::string_view citizenship) const;
  // Adds or replaces the entry in the registry; fails the test when the write fails.
  void record(const memberships::MembershipEntry& entry) const;
  // The ids of the registry as read now, in order (empty when it cannot be read).
  std::vector<std::string> ids() const;
  std::filesystem::path registry_file() const;

  TempHome home;
  FakeMembershipPrograms programs{home};
};

}  // namespace wf::test
