/*
 * Runs single commands of the agent table for tests and sets up what they talk to: a home whose
 * control socket variable leads to a fake agent, and a link that notes each exchange before
 * passing it to the live client. Both run functions go through run_call, which also has the
 * command's kind checked against the known list. The link's two routes share record() and
 * passed_on(), so a test sees the time-out a command asked for even when a shorter one was used.
 */
#include "support/daemon_kit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "agent/commands.hpp"
#include "config/app_config.hpp"
#include "core/io_error.hpp"
#include "support/table_command.hpp"
#include "dispatch/known_commands.hpp"

namespace wf::test {

namespace {

// Each command is registered with the kind the page's list gives it. The kit calls the
// handler directly either way: a task's body answers before it returns too.
void expect_listed_kind(const CommandEntry& entry) {
  const auto known = std::ranges::find(known_commands, entry.name, &KnownCommand::name);
  // Leaves the function when the name is not listed, since the next line would otherwise read
  // through the end iterator.
  ASSERT_NE(known, known_commands.end()) << entry.name;
  EXPECT_EQ(entry.kind, known->kind) << entry.name;
}

Result<json::Value> run_call(std::string_view name, std::optional<json::Value> args,
                             std::string bytes, AppServices& services = no_app_services()) {
  return run_table_call(agent::agent_commands(), name, std::move(args), std::move(bytes),
                        &expect_listed_kind, services);
}

}  // namespace

Result<json::Value> run_agent_command(std::string_view name, const json::Value& args,
                                      AppServices& services) {
  return run_call(name, args, {}, services);
}

Result<json::Value> run_agent_command_bytes(std::string_view name, std::string bytes) {
  return run_call(name, std::nullopt, std::move(bytes));
}

// EAGAIN is the error a socket receive reports when its time-out runs out.
std::string timed_out_text() { return io_error_text(EAGAIN); }

// The agent's path comes from home, which works because home is declared first and is therefore
// built first and destroyed last.
DaemonHome::DaemonHome() : agent(home.runtime_dir() / "agent" / "control.sock") {
  home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", agent.path().string());
}

void DaemonHome::configure(std::optional<std::string> node_id) {
  // The callback moves node_id away, so it is good for one call.
  auto written = app_config::write_app_config([&](app_config::AppConfig& config) {
    app_config::set_join(config, std::string(test_hub), std::nullopt, std::string(test_pool),
                         std::move(node_id));
  });
  // A failed write ends only configure(), before the identity file is written; the calling test
  // goes on.
  ASSERT_TRUE(written) << written.error();
  write_identity(R"({"nodeId":"from-the-agent"})");
}

std::filesystem::path DaemonHome::identity_path() const {
  return home.personal_dir() / "state" / "identity.json";
}

void DaemonHome::write_identity(std::string_view bytes) const {
  std::filesystem::create_directories(identity_path().parent_path());
  write_file(identity_path(), bytes, 0600);
}

json::Value DaemonHome::status_ok(std::string_view node_id) const {
  return json::Value{
      {"schemaVersion", "zelph.agent-control/1"},
      {"status", "ok"},
      {"nodeId", std::string(node_id)},
      {"eligibility", "eligible"},
      {"policyIdentity",
       {{"hubUrl", std::string(test_hub)}, {"nodeId", std::string(node_id)},
        {"poolId", std::string(test_pool)}}},
  };
}

// Built on the first call and kept. Both callbacks hold this object's address, so the link must
// not be used after the RecordingLink is gone.
const agent::DaemonLink& RecordingLink::link() {
  if (!m_link) {
    m_link = agent::DaemonLink{
        [this](const std::filesystem::path& socket, json::Value request, agent::Timeout timeout) {
          record(socket.string(), request, timeout);
          return agent::DaemonLink::live().at(socket, std::move(request), passed_on(timeout));
        },
        [this](json::Value request, agent::Timeout timeout) {
          record({}, request, timeout);
          return agent::DaemonLink::live().configured(std::move(request), passed_on(timeout));
        },
    };
  }
  return *m_link;
}

std::vector<RecordedAsk> RecordingLink::asks() const {
  std::lock_guard lock(m_lock);
  return m_asks;
}

agent::Timeout RecordingLink::passed_on(agent::Timeout asked) const {
  if (!m_cut) return asked;
  auto asked_ns = std::chrono::seconds(asked.seconds) + std::chrono::nanoseconds(asked.nanos);
  if (asked_ns <= *m_cut) return asked;
  // Splits the limit into whole seconds and the rest: 1500 ms becomes 1 s and 500,000,000 ns, and
  // 300 ms becomes 0 s and 300,000,000 ns.
  auto cut_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*m_cut).count();
  return agent::Timeout{static_cast<std::uint64_t>(cut_ns / 1'000'000'000),
                        static_cast<std::uint32_t>(cut_ns % 1'000'000'000)};
}

// Called before the exchange is sent, so one that fails is recorded too. A request without a text
// verb is kept with an empty verb.
void RecordingLink::record(std::string socket, const json::Value& request,
                           agent::Timeout timeout) {
  std::string verb;
  if (request.is_object() && request.contains("verb") && request["verb"].is_string()) {
    verb = request["verb"].get<std::string>();
  }
  std::lock_guard lock(m_lock);
  m_asks.push_back({std::move(socket), std::move(verb), timeout});
}

}  // namespace wf::test
