/*
 * Runs the agent once to enrol this machine in a pool and turns what it prints into an answer.
 * join_pool trims and checks the typed texts, builds the child with join_pool_command, runs it
 * through run_blocking, and on a zero exit parses the receipt and records the joined hub. The
 * ceremony is begun first and its local lives until the return, so the configuration write falls
 * inside it too. Error texts that may quote the agent pass through scrubbed before they leave.
 */
#include "shell/join_pool.hpp"

#include <cstdlib>

#include "core/white_space.hpp"
#include "config/app_config.hpp"
#include "core/task_runtime.hpp"
#include "core/utf8_text.hpp"
#include "memberships/join_code.hpp"
#include "memberships/membership_tool.hpp"
#include "core/pool_ceremony.hpp"

namespace wf::shell {

namespace {

using json::Value;

bool token_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// A value that is set but is not UTF-8 counts as absent, so join_pool_command then replaces it
// with "User".
bool keychain_domain_inherited() {
  const char* value = std::getenv("ZELPH_MACOS_KEYCHAIN_DOMAIN");
  return value != nullptr && valid_utf8(value);
}

// The agent's error output with every secret it was given replaced.
std::string scrubbed(std::string words, std::string_view code, std::string_view token) {
  words = memberships::without_secret(std::move(words), code);
  return memberships::without_secret(std::move(words), token, "[referral token]");
}

}  // namespace

// The answer picks the agent's verb and, in join_pool, the wording of a refusal: "123456" gives
// `join-nearby`, while "12345" or "12345a" gives `join`.
bool six_digits(std::string_view trimmed) {
  if (trimmed.size() != 6) return false;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool referral_token_well_formed(std::string_view trimmed) {
  // 18 prefix characters and 43 more make 61. The length is checked first, so the loop below sees
  // exactly 43 characters.
  if (trimmed.size() != referral_token_prefix.size() + 43) return false;
  if (!trimmed.starts_with(referral_token_prefix)) return false;
  for (char c : trimmed.substr(referral_token_prefix.size())) {
    if (!token_character(c)) return false;
  }
  return true;
}

ChildSpec join_pool_command(std::string_view trimmed_code, std::string_view referral_token) {
  ChildSpec child;
  child.program = app_config::agent_executable();
  child.args = {six_digits(trimmed_code) ? "join-nearby" : "join"};
  child.env["ZELPH_AGENT_STATE_PATH"] = app_config::agent_state_path();
  child.env["ZELPH_JOIN_CA_OUTPUT_PATH"] = app_config::join_ca_output_path();
  if (!keychain_domain_inherited()) child.env["ZELPH_MACOS_KEYCHAIN_DOMAIN"] = "User";
  // The person's token, or none: a token the application itself inherited is never passed on.
  // The environment of a child is readable only by the same user and root; nothing writes the
  // token anywhere else.
  if (referral_token.empty()) {
    child.env["ZELPH_REFERRAL_TOKEN"] = std::nullopt;
  } else {
    child.env["ZELPH_REFERRAL_TOKEN"] = std::string(referral_token);
  }
  // Removed in both cases, so the child's only source of a token is the variable set or cleared
  // above.
  child.env["ZELPH_REFERRAL_TOKEN_FILE"] = std::nullopt;
  child.stdin_data = std::string(trimmed_code) + "\n";
  return child;
}

Result<Value> join_pool(const JoinPoolArgs& args) {
  auto ceremony = PoolCeremony::begin();
  if (!ceremony) return fail(ceremony.error());

  const std::string code(wf::trim_white_space(args.code));
  // The limit applies to the text as typed, before trimming: 65,537 bytes are refused even when
  // most are spaces. A code of white space alone trims to nothing and is refused as empty.
  if (args.code.size() > join_pool_code_max_bytes || code.empty()) {
    return fail("the join code is empty or oversized");
  }
  const bool nearby = six_digits(code);
  std::string token;
  if (args.referralToken) token = std::string(wf::trim_white_space(*args.referralToken));
  // A token of white space alone is empty by now and counts as none; only a non-empty one must
  // have the full shape.
  if (!token.empty() && !referral_token_well_formed(token)) {
    return fail("the referral token does not have the expected shape; leave it empty or paste the whole token");
  }
  // Done before the agent starts, so a failure here ends the command with no enrolment attempted.
  if (auto personal = app_config::ensure_personal_directories(); !personal) {
    return fail(std::move(personal.error()));
  }

  // The lambda borrows code and token by reference, so both must outlive the worker's run; they do
  // because run_blocking hands back its result here.
  auto ran = run_blocking("join_pool", [&]() -> Result<ChildOutcome> {
    auto outcome = run_child(join_pool_command(code, token));
    if (!outcome) return fail("could not start the join ceremony: " + outcome.error());
    return outcome;
  });
  if (!ran) {
    // A lost worker is named as such; the other failures carry their own words.
    if (ran.error().starts_with("join_pool_failed: ")) {
      // 18 is the length of "join_pool_failed: ", so the caller reads only what follows that
      // prefix. Change both together.
      return fail("the join ceremony did not finish: " + ran.error().substr(18));
    }
    return fail(scrubbed(std::move(ran.error()), code, token));
  }

  if (!ran->success()) {
    const std::string err = bounded_output(ran->err);
    // A nearby refusal is first reduced by agent_refusal_words and then scrubbed; an ordinary one
    // keeps the agent's bounded error output.
    if (nearby) {
      return fail("the nearby join was refused: " +
                  scrubbed(memberships::agent_refusal_words(err), code, token));
    }
    return fail("join was refused: " + scrubbed(err, code, token));
  }
  auto receipt = json::parse(wf::trim_white_space(bounded_output(ran->out)));
  // The output itself is not quoted, unlike the error output above.
  if (!receipt) return fail("join printed no receipt");

  bool written = false;
  const auto status = receipt->is_object() && receipt->contains("status") &&
                              (*receipt)["status"].is_string()
                          ? (*receipt)["status"].get<std::string>()
                          : std::string();
  // A join that still waits for an administrator is recorded like a finished one. Any other
  // status, or none, leaves the configuration alone and the receipt is still answered.
  if (status == "joined" || status == "pending-administrator-admission") {
    // A key that is missing or not a string becomes nullopt. Calling find is sound because a
    // non-empty status was read only from an object.
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto found = receipt->find(key);
      if (found == receipt->end() || !found->is_string()) return std::nullopt;
      return found->get<std::string>();
    };
    // A failed write does not turn the finished join into an error; the caller sees it as
    // appConfigWritten false.
    written = app_config::write_app_config([&](app_config::AppConfig& config) {
                app_config::set_join(config, text("controlPlaneUrl"), text("caPath"),
                                     text("poolId"), text("nodeId"));
              }).has_value();
  }
  if (receipt->is_object()) {
    (*receipt)["appConfigWritten"] = written;
    (*receipt)["credentialPrinted"] = false;
  }
  return std::move(*receipt);
}

}  // namespace wf::shell
