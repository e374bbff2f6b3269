#include "agent/seal_keyring.hpp"

#include <openssl/crypto.h>

#include <cstdlib>
#include <utility>

#include "agent/control_client.hpp"
#include "agent/identifier.hpp"
#include "core/white_space.hpp"
#include "config/app_config.hpp"
#include "core/child_process.hpp"
#include "core/utf8_text.hpp"
#include "core/white_space.hpp"

namespace wf::agent {

namespace {

constexpr Timeout keyring_timeout = Timeout::secs(5);
constexpr std::string_view keychain_domain_variable = "ZELPH_MACOS_KEYCHAIN_DOMAIN";

// Keeps the memory of a secret from outliving its use.
void wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

Result<json::Value> control_seal_keyring_request(const DaemonLink& link) {
  return link.configured(control_request("seal-keyring-request"), keyring_timeout);
}

Result<json::Value> control_seal_keyring_approve(std::string_view request_id,
                                                 std::string_view fingerprint,
                                                 const DaemonLink& link) {
  if (auto checked = check_identifier(request_id); !checked) return fail(checked.error());
  std::string_view trimmed = trim_white_space(fingerprint);
  if (trimmed.empty() || fingerprint.size() > fingerprint_max_bytes) {
    return fail("type the fingerprint shown on the requesting device");
  }
  json::Value request = control_request("seal-keyring-approve");
  request["seal"] = {{"fingerprint", std::string(trimmed)}, {"requestId", std::string(request_id)}};
  return link.configured(std::move(request), keyring_timeout);
}

TakingTurns& keyring_ceremonies() {
  static TakingTurns turns;
  return turns;
}

Result<json::Value> seal_keyring_init() {
  const auto turn = keyring_ceremonies().wait_for_turn();
  return seal_keyring_verb("init", std::nullopt);
}

Result<json::Value> seal_keyring_recover(const std::vector<std::string>& codes) {
  // The same words for too few codes and an over-long one, so the refusal says nothing about
  // which code was at fault.
  if (codes.size() < 2) return fail("recovery needs two codes");
  std::size_t total = 0;
  for (const auto& code : codes) {
    if (code.size() > recovery_code_max_bytes) return fail("recovery needs two codes");
    total += code.size() + 1;
  }
  std::string input;
  input.reserve(total);
  for (const auto& code : codes) {
    input += code;
    input += '\n';
  }
  // The codes were checked without waiting; the ceremony itself waits for its turn.
  const auto turn = keyring_ceremonies().wait_for_turn();
  return seal_keyring_verb("recover", std::move(input));
}

Result<json::Value> seal_keyring_verb(std::string_view verb, std::optional<std::string> input) {
  ChildSpec child_spec;
  child_spec.program = app_config::agent_executable();
  child_spec.args = {"seal", "keyring", std::string(verb)};
  child_spec.env["ZELPH_AGENT_STATE_PATH"] = app_config::agent_state_path();
  // A valid inherited keychain domain is the person's choice and stays; otherwise the
  // ceremony uses the user's own keychain.
  const char* domain = std::getenv(std::string(keychain_domain_variable).c_str());
  if (domain == nullptr || !valid_utf8(domain)) {
    child_spec.env[std::string(keychain_domain_variable)] = "User";
  }
  // Without input the child's standard input is the null device.
  child_spec.stdin_data = std::move(input);

  auto outcome = run_child(child_spec);
  if (child_spec.stdin_data) wipe(*child_spec.stdin_data);
  if (!outcome) return fail("could not start the keyring ceremony: " + outcome.error());

  if (!outcome->success()) {
    return fail("the keyring ceremony refused: " + bounded_output(outcome->err));
  }
  // The init receipt carries the new recovery codes; once parsed, the raw copies are wiped.
  std::string receipt = bounded_output(outcome->out);
  auto parsed = json::parse(trim_white_space(receipt));
  wipe(outcome->out);
  wipe(receipt);
  if (!parsed) return fail("the keyring ceremony printed no receipt");
  return std::move(*parsed);
}

}  // namespace wf::agent
