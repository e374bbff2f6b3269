#pragma once
// What the suites of the daemon commands share: running one page command of the agent table
// and keeping its answer, a home whose configuration points at a fake agent, and a link to
// the daemon that records what each command asked for.
//
//   wf::test::DaemonHome home;                       // TempHome + FakeAgent, the control
//                                                    //   socket variable pointing at it
//   home.configure("node-1");                        // app.json with hub, pool and node, and
//                                                    //   an identity state file
//   home.agent.on("status", home.status_ok());
//   auto answer = wf::test::run_agent_command("control_status", {});
//
//   wf::test::RecordingLink link;                    // the live client, every call recorded
//   link.cut_waits_to(std::chrono::milliseconds(300));
//   wf::agent::ask_plain(wf::agent::readiness_verb, link.link());
//   link.asks()[0].timeout                           // what the command asked for

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/page_call.hpp"
#include "core/result.hpp"
#include "support/fake_agent.hpp"
#include "support/temp_home.hpp"

namespace wf::test {

// Runs the agent table's handler of `name` on this thread with a JSON argument object (or a
// bytes payload) and gives its one answer. A name the table lacks, or a handler that returns
// without answering, fails the test and gives an error text saying so. The call carries the
// services given (none by default).
Result<json::Value> run_agent_command(std::string_view name, const json::Value& args,
                                      AppServices& services = no_app_services());
Result<json::Value> run_agent_command_bytes(std::string_view name, std::string bytes);

// The text the control client gives when the daemon stays silent past the receive time-out.
std::string timed_out_text();

inline constexpr std::string_view test_hub = "https://hub.test:7443";
inline constexpr std::string_view test_pool = "pool-7";

class DaemonHome {
 public:
  // The fake agent listens at runtime_dir()/agent/control.sock, and
  // ZELPH_AGENT_CONTROL_SOCKET_PATH names it.
  DaemonHome();

  // Writes app.json with the test hub, the test pool and, when given, the joined node, and
  // an identity state file, so that this machine's setup and policy targets can be built.
  void configure(std::optional<std::string> node_id);
  // Replaces the identity state file's bytes (its fingerprint changes with them).
  void write_identity(std::string_view bytes) const;
  std::filesystem::path identity_path() const;

  // {status ok, nodeId, policyIdentity {hubUrl, nodeId, poolId}} as a daemon holding the
  // test pool answers.
  json::Value status_ok(std::string_view node_id) const;

  TempHome home;
  FakeAgent agent;
};

struct RecordedAsk {
  // The socket of an exchange sent to a named socket; empty for the configured socket.
  std::string socket;
  std::string verb;
  agent::Timeout timeout;
};

class RecordingLink {
 public:
  // Every exchange goes on to the live control client, with the receive time-out cut down
  // to `limit` when it is longer, so a silent stand-in costs that and no more.
  void cut_waits_to(std::chrono::milliseconds limit) { m_cut = limit; }
  const agent::DaemonLink& link();
  std::vector<RecordedAsk> asks() const;

 private:
  agent::Timeout passed_on(agent::Timeout asked) const;
  void record(std::string socket, const json::Value& request, agent::Timeout timeout);

  std::optional<std::chrono::milliseconds> m_cut;
  mutable std::mutex m_lock;
  std::vector<RecordedAsk> m_asks;
  std::optional<agent::DaemonLink> m_link;
};

}  // namespace wf::test
