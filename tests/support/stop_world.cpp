/*
 * Sets up files that steer a fake systemctl and a registry file that lists membership daemons, so
 * that code stopping a machine can be run and its calls read back. The object and the shell script
 * share the m_state directory: unit_ends() leaves files named after the unit, and the script looks
 * them up at each run and appends its arguments to a log. The registry is rewritten whole from
 * m_entries whenever a membership is added.
 */
#include "support/stop_world.hpp"

#include "support/fake_systemd.hpp"
#include "support/temp_home.hpp"

namespace wf::test {

namespace fs = std::filesystem;

namespace {

// $3 is the unit in "--user stop <unit>". The signal file is looked at before the exit file, and a
// unit with no files ends with 0.
constexpr std::string_view systemctl_body = R"sh(#!/bin/sh
state=@STATE@
echo "$*" >> "$state/calls"
unit="$3"
[ -f "$state/$unit.err" ] && cat "$state/$unit.err" >&2
if [ -f "$state/$unit.signal" ]; then kill -"$(cat "$state/$unit.signal")" $$; fi
[ -f "$state/$unit.exit" ] && exit "$(cat "$state/$unit.exit")"
exit 0
)sh";

}  // namespace

StopWorld::StopWorld() : m_state(daemon.home.root() / "systemctl-state") {
  fs::create_directories(m_state);
  std::string body(systemctl_body);
  // 7 is the length of "@STATE@"; the path is quoted because it lands in shell source.
  body.replace(body.find("@STATE@"), 7, shell_quote(m_state.string()));
  daemon.home.write_script("systemctl", body);
  daemon.home.prepend_path(daemon.home.bin_dir());
  daemon.agent.on("shutdown", AgentAnswer::ok());
}

FakeAgent& StopWorld::add_membership(const std::string& id) {
  auto socket = daemon.home.runtime_dir() / "memberships" / (id + ".sock");
  // Held by pointer, so that the reference returned to the test stays valid when the vector grows.
  m_daemons.push_back(std::make_unique<FakeAgent>(socket));
  m_daemons.back()->on("shutdown", AgentAnswer::ok());
  memberships::MembershipEntry entry;
  entry.id = id;
  entry.citizenship = "guest";
  entry.label = "Pool " + id;
  entry.hubUrl = "https://hub." + id + ".test:8443/";
  entry.socketPath = socket.string();
  entry.stateRoot = (daemon.home.personal_dir() / "memberships" / id).string();
  entry.joinedAt = "2026-12-14T21:34:39Z";
  m_entries.push_back(std::move(entry));
  write_registry();
  return *m_daemons.back();
}

void StopWorld::add_silent_membership(const std::string& id) {
  memberships::MembershipEntry entry;
  entry.id = id;
  entry.citizenship = "member";
  entry.label = "Pool " + id;
  entry.hubUrl = "https://hub." + id + ".test:8443/";
  entry.socketPath = (daemon.home.runtime_dir() / "memberships" / (id + ".sock")).string();
  entry.stateRoot = (daemon.home.personal_dir() / "memberships" / id).string();
  entry.joinedAt = "2026-12-14T21:34:39Z";
  m_entries.push_back(std::move(entry));
  write_registry();
}

void StopWorld::write_registry() const {
  memberships::MembershipsRegistry registry;
  registry.schemaVersion = std::string(memberships::registry_schema);
  registry.memberships = m_entries;
  fs::create_directories(daemon.home.personal_dir() / "config");
  write_file(daemon.home.personal_dir() / "config" / "memberships.json",
             memberships::registry_text(registry) + "\n", 0600);
}

// Adding a membership afterwards writes a readable registry over this one.
void StopWorld::break_registry() const {
  fs::create_directories(daemon.home.personal_dir() / "config");
  write_file(daemon.home.personal_dir() / "config" / "memberships.json",
             "{\"schemaVersion\":\"zelph.memberships/9\",\"memberships\":[]}\n", 0600);
}

std::string StopWorld::registry_error_text() const {
  auto registry = memberships::read_registry();
  return registry ? std::string() : registry.error();
}

void StopWorld::hold_pool() const {
  fs::create_directories(daemon.home.personal_dir() / "hub");
  write_file(daemon.home.personal_dir() / "hub" / "pool.json",
             "{\"schemaVersion\":\"zelph.personal-pool/1\",\"hubHome\":\"/srv/wendlefax-hub\","
             "\"hubPort\":8443,\"poolId\":\"pool-7\"}\n",
             0600);
}

void StopWorld::unit_ends(std::string_view unit, int status, std::string_view err) const {
  const std::string name(unit);
  // Both go first, since a signal file left from an earlier call would win over a new exit file:
  // after -9, a status of 5 would still kill the fake.
  fs::remove(m_state / (name + ".exit"));
  fs::remove(m_state / (name + ".signal"));
  if (status < 0) {
    write_file(m_state / (name + ".signal"), std::to_string(-status));
  } else {
    write_file(m_state / (name + ".exit"), std::to_string(status));
  }
  write_file(m_state / (name + ".err"), err);
}

std::vector<std::string> StopWorld::systemctl_calls() const {
  return read_lines(m_state / "calls");
}

void StopWorld::remove_systemctl() {
  fs::remove(daemon.home.bin_dir() / "systemctl");
  // PATH is narrowed as well, or a systemctl elsewhere on it would be found once the fake is gone.
  daemon.home.set_env("PATH", daemon.home.bin_dir().string());
}

}  // namespace wf::test
