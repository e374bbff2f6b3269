#pragma once
// Bots: contacts of the pool that answer with a language model. They live in the agent
// daemon of the machine that made them; these requests only ask it. Each checks its
// arguments, sends one bots-* request (20 s) and gives the daemon's answer unjudged.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::social {

inline constexpr std::size_t bot_name_max = 60;
inline constexpr std::size_t persona_max = 2000;
inline constexpr std::uint32_t answer_tokens_max = 4096;

struct BotCreateArgs {
  std::string name;
  std::string persona;
  std::optional<std::string> brainModelDigest;
  std::uint64_t dailyCompletionTokenBudget = 0;
  std::uint32_t maxAnswerTokens = 0;
  static constexpr auto fields = rec::table<BotCreateArgs>(
      "BotCreateArgs", rec::field("name", &BotCreateArgs::name),
      rec::field("persona", &BotCreateArgs::persona),
      rec::field("brainModelDigest", &BotCreateArgs::brainModelDigest),
      rec::field("dailyCompletionTokenBudget", &BotCreateArgs::dailyCompletionTokenBudget),
      rec::field("maxAnswerTokens", &BotCreateArgs::maxAnswerTokens));
};

struct BotUpdateArgs {
  std::string botId;
  std::optional<std::string> persona;
  std::optional<std::string> brainModelDigest;
  std::optional<std::uint64_t> dailyCompletionTokenBudget;
  std::optional<std::uint32_t> maxAnswerTokens;
  static constexpr auto fields = rec::table<BotUpdateArgs>(
      "BotUpdateArgs", rec::field("botId", &BotUpdateArgs::botId),
      rec::field("persona", &BotUpdateArgs::persona),
      rec::field("brainModelDigest", &BotUpdateArgs::brainModelDigest),
      rec::field("dailyCompletionTokenBudget", &BotUpdateArgs::dailyCompletionTokenBudget),
      rec::field("maxAnswerTokens", &BotUpdateArgs::maxAnswerTokens));
};

Result<json::Value> bots_list(const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> bot_create(const BotCreateArgs& args,
                               const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> bot_update(const BotUpdateArgs& args,
                               const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> bot_revoke(const std::string& bot_id,
                               const agent::DaemonLink& link = agent::DaemonLink::live());

}  // namespace wf::social
