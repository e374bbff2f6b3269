/*
 * Builds the environments and child processes of a membership's ceremonies and turns what a child
 * prints into a receipt or an error text. membership_tool is the common run for the scripts:
 * child_with_environment, run_child, then refusal_words on failure or read_receipt on success.
 * activate_membership sits on top of it and first works out which daemons rank higher. The joins
 * and leaves use the same pieces to run the agent itself. The one piece of shared state is the
 * turn object, which nothing here waits on, so the ceremony's caller must already hold its turn.
 */
#include "memberships/membership_tool.hpp"

#include <cstdlib>

#include "core/white_space.hpp"
#include "config/app_config.hpp"
#include "core/utf8_text.hpp"
#include "core/white_space.hpp"

namespace wf::memberships {

namespace {

namespace fs = std::filesystem;

// A little more than bounded_output keeps: every captured byte gives at least one byte of text, so
// cutting the capture here never changes what bounded_output makes of it.
constexpr std::size_t tool_capture = bounded_output_limit + 16;

constexpr std::string_view keychain_variable = "ZELPH_MACOS_KEYCHAIN_DOMAIN";

// A variable that is set but empty counts as inherited. One that is not UTF-8 does not, so
// membership_environment then puts "User" over it.
bool keychain_domain_inherited() {
  const char* value = std::getenv(std::string(keychain_variable).c_str());
  return value != nullptr && valid_utf8(value);
}

// The separator goes between items: "/a" and "/b" with ',' give "/a,/b", and an empty list gives
// empty text.
std::string joined(const std::vector<std::string>& items, char separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

TakingTurns& membership_ceremonies() {
  // One object for the whole process, made on the first call. Joins and leaves must all reach this
  // same one, or they would not wait for each other.
  static TakingTurns turns;
  return turns;
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

EnvList membership_environment(const fs::path& state_root) {
  // These are names handed to the child; no file is made here. identity.json must stay the name
  // prepare_membership_root looks for, or a root in use would pass as free.
  EnvList env{
      {"ZELPH_AGENT_STATE_PATH", path_text(state_root / "identity.json")},
      {"ZELPH_AGENT_JOURNAL_PATH", path_text(state_root / "work-journal.json")},
      {"ZELPH_CONTRIBUTION_POLICY_PATH", path_text(state_root / "contribution-policy.json")},
      {"ZELPH_JOIN_CA_OUTPUT_PATH", path_text(state_root / "hub-ca.pem")},
  };
  // The agent keeps a membership's credentials in the user's own keychain domain unless the person
  // running the application chose another one, which the child then inherits.
  if (!keychain_domain_inherited()) env.emplace_back(std::string(keychain_variable), "User");
  return env;
}

EnvList citizenship_environment(std::string_view citizenship) {
  return {{"ZELPH_MEMBERSHIP_CITIZENSHIP", std::string(citizenship)}};
}

std::vector<std::string> higher_membership_sockets(std::string_view home_socket,
                                                   std::string_view citizenship,
                                                   const MembershipsRegistry& registry) {
  // With a registry of guest A, worker B and guest C, a worker gets home, A, C. Any other
  // citizenship gets home alone.
  std::vector<std::string> sockets{std::string(home_socket)};
  if (citizenship != citizenship_worker) return sockets;
  for (const auto& entry : registry.memberships) {
    if (entry.citizenship == citizenship_guest) sockets.push_back(entry.socketPath);
  }
  return sockets;
}

EnvList activation_environment(std::string_view control_plane_url, std::string_view citizenship,
                               std::string_view home_socket,
                               const std::vector<std::string>& higher_sockets,
                               const std::optional<std::string>& ca_path) {
  EnvList env{
      {"ZELPH_CONTROL_PLANE_URL", std::string(control_plane_url)},
      {"ZELPH_MEMBERSHIP_CITIZENSHIP", std::string(citizenship)},
      {"ZELPH_HOME_MEMBERSHIP_SOCKET_PATH", std::string(home_socket)},
      {"ZELPH_HIGHER_MEMBERSHIP_SOCKET_PATHS", joined(higher_sockets, ',')},
  };
  // Without a CA path the pair is left out rather than set empty, so the child keeps whatever the
  // application's environment has under that name.
  if (ca_path) env.emplace_back("ZELPH_TLS_CA_PATH", *ca_path);
  return env;
}

// Standard input is left at the ChildSpec default; a caller with something to send, such as
// run_membership_join, sets stdin_data on the result.
ChildSpec child_with_environment(std::string program, std::vector<std::string> args,
                                 const EnvList& env) {
  ChildSpec child;
  child.program = std::move(program);
  child.args = std::move(args);
  // Applied in order, so a later pair of the same name wins, as setting them one by one would.
  for (const auto& [name, value] : env) child.env[name] = value;
  child.capture_limit = tool_capture;
  return child;
}

std::optional<json::Value> read_receipt(std::string_view stdout_bytes) {
  // The parse sees just what bounded_output keeps. A receipt may be any kind of JSON value, so
  // callers must check its type before reading members, as text_member does.
  const std::string text = bounded_output(stdout_bytes);
  auto parsed = json::parse(trim_white_space(text));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string refusal_words(std::string_view stderr_bytes) { return bounded_output(stderr_bytes); }

Result<json::Value> membership_tool(const std::string& tool_path, std::string_view id,
                                    const EnvList& env) {
  // The id becomes a command argument of a tool that names files after it.
  if (!valid_membership_id(id)) return fail("the membership id must be a short lowercase word");
  // The shell gets the script's path as its first argument and the id as a separate one, so
  // neither is parsed as shell text.
  auto run = run_child(child_with_environment(std::string(tool_shell),
                                              {tool_path, "--membership", std::string(id)}, env));
  if (!run) return fail("could not run the membership tool: " + run.error());
  if (!run->success()) return fail("the membership tool refused: " + refusal_words(run->err));
  auto receipt = read_receipt(run->out);
  if (!receipt) return fail("the membership tool printed no receipt");
  return std::move(*receipt);
}

Result<json::Value> activate_membership(std::string_view id, std::string_view control_plane_url,
                                        std::string_view citizenship,
                                        const std::optional<std::string>& ca_path) {
  auto home_socket = app_config::control_socket_path();
  if (!home_socket) return fail(std::move(home_socket.error()));
  // An unreadable registry names no guest; the worker then ranks below the home alone.
  auto registry = read_registry();
  // The list is fixed at the moment of activation. A guest that joins or leaves later changes it
  // only through another activation, which is why guest_pool_leave ends with
  // reactivate_public_worker.
  const auto higher = higher_membership_sockets(*home_socket, citizenship,
                                                registry ? *registry : MembershipsRegistry{});
  const EnvList env =
      activation_environment(control_plane_url, citizenship, *home_socket, higher, ca_path);
  return membership_tool(app_config::activate_tool(), id, env);
}

std::string agent_refusal_words(std::string_view text) {
  constexpr std::string_view prefix = "Error: \"";
  const std::string_view trimmed = trim_white_space(text);
  // The size test makes the closing quote a different character from the opening one. The bare
  // prefix is 8 characters and also ends in a quote; without the test the length below would be 8
  // - 8 - 1 and wrap around.
  if (trimmed.size() < prefix.size() + 1 || !trimmed.starts_with(prefix) ||
      !trimmed.ends_with('"')) {
    return std::string(trimmed);
  }
  // For Error: "no", 11 characters long, this takes 11 - 8 - 1 = 2 characters from position 8,
  // giving no.
  const std::string_view inner = trimmed.substr(prefix.size(), trimmed.size() - prefix.size() - 1);
  std::string words;
  words.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // Only a backslash directly before a quote is dropped, and the extra step skips the quote just
    // written. Other escapes, such as \n, stay as the two characters they are, and so does a
    // backslash at the very end.
    if (inner[i] == '\\' && i + 1 < inner.size() && inner[i + 1] == '"') {
      words += '"';
      ++i;
    } else {
      words += inner[i];
    }
  }
  return words;
}

}  // namespace wf::memberships
