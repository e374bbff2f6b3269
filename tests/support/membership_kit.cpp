/*
 * Builds registry entries with real directories behind them and passes them through the
 * application's own registry code, so that suites work on the file the application reads. entry()
 * creates a membership's root but lists nothing; the membership shows up in ids() once record()
 * has written it.
 */
#include "support/membership_kit.hpp"

#include <gtest/gtest.h>

namespace wf::test {

namespace fs = std::filesystem;

MembershipHome::MembershipHome() { home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", home_socket()); }

std::string MembershipHome::home_socket() const {
  return (home.runtime_dir() / "control.sock").string();
}

fs::path MembershipHome::socket_for(std::string_view id) const {
  return home.runtime_dir() / "m" / (std::string(id) + ".sock");
}

memberships::MembershipEntry MembershipHome::entry(std::string_view id,
                                                   std::string_view citizenship) const {
  memberships::MembershipEntry e;
  e.id = std::string(id);
  e.citizenship = std::string(citizenship);
  e.label = std::string(id) + "'s pool";
  e.hubUrl = "https://" + std::string(id) + ".example:8443";
  e.socketPath = socket_for(id).string();
  // A failed lookup marks the test as failed without stopping it; the entry then comes back with
  // stateRoot unassigned.
  auto root = memberships::membership_root(id);
  EXPECT_TRUE(root.has_value());
  if (root) {
    fs::create_directories(*root);
    write_file(*root / "identity.json", "identity of " + std::string(id), 0600);
    e.stateRoot = root->string();
  }
  e.joinedAt = "2026-12-14T21:34:39Z";
  return e;
}

void MembershipHome::record(const memberships::MembershipEntry& entry) const {
  auto written = memberships::write_registry(
      [&](memberships::MembershipsRegistry& r) { memberships::put_entry(r, entry); });
  // The message is evaluated only on failure, so error() is not asked of a successful write.
  EXPECT_TRUE(written.has_value()) << written.error();
}

std::vector<std::string> MembershipHome::ids() const {
  std::vector<std::string> out;
  auto registry = memberships::read_registry();
  if (!registry) return out;
  for (const auto& e : registry->memberships) out.push_back(e.id);
  return out;
}

fs::path MembershipHome::registry_file() const {
  return home.personal_dir() / "config" / "memberships.json";
}

}  // namespace wf::test
