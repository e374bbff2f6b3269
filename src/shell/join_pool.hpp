#pragma once
// Joining a pool, which becomes this machine's home pool, with a join code minted on its hub or
// the six digits a nearby host of it shows. The agent's `join` or `join-nearby` does the
// enrolment; the command checks what was typed, hands the code over on the agent's standard
// input, reads its receipt and records the joined hub in config/app.json, all inside one pool
// ceremony.
//
// Join codes, six digits and referral tokens are secrets: none is logged, stored by the
// application or put into an error text; the code reaches the agent only on its standard input,
// the referral token only in its environment (ZELPH_REFERRAL_TOKEN).

#include <optional>
#include <string>
#include <string_view>

#include "core/child_process.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::shell {

inline constexpr std::string_view referral_token_prefix = "zelph_referral_v1_";
inline constexpr std::size_t join_pool_code_max_bytes = 65536;

struct JoinPoolArgs {
  std::string code;
  std::optional<std::string> referralToken;

  static constexpr auto fields = rec::table<JoinPoolArgs>(
      "JoinPoolArgs", rec::field("code", &JoinPoolArgs::code),
      rec::field("referralToken", &JoinPoolArgs::referralToken));
};

// Exactly six ASCII digits.
bool six_digits(std::string_view trimmed);

// The 18-character prefix and 43 characters of A-Z, a-z, 0-9, "-" or "_".
bool referral_token_well_formed(std::string_view trimmed);

// The agent's run: `join-nearby` for six digits, else `join`; the state path, the CA output path
// and, unless the application has a readable one, the keychain domain "User"; the trimmed code
// and a line feed on standard input; the trimmed referral token, when there is one, as
// ZELPH_REFERRAL_TOKEN (empty: none, and an inherited one is not passed on).
ChildSpec join_pool_command(std::string_view trimmed_code, std::string_view referral_token);

// The whole command: the agent's receipt with appConfigWritten and credentialPrinted set (when
// it is an object), or the refusal.
Result<json::Value> join_pool(const JoinPoolArgs& args);

}  // namespace wf::shell
