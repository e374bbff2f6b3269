#pragma once
// The Telegram bridge: the daemon relays a Telegram bot to one of this machine's bots. The
// person's acceptance of the page's card is recorded first (telegram-consent.json); the bot
// token reaches the daemon only through a private staged file that is removed again before
// the command answers. The token is never logged, never put in a request and never in an
// answer or an error.

#include <string>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::social {

inline constexpr std::string_view bridge_stage_dir = "bridge-stage";
inline constexpr std::size_t telegram_bot_name_max = 80;

struct TelegramConsentArgs {
  std::string botId;
  std::string botName;
  std::string cardSha256;
  static constexpr auto fields = rec::table<TelegramConsentArgs>(
      "TelegramConsentArgs", rec::field("botId", &TelegramConsentArgs::botId),
      rec::field("botName", &TelegramConsentArgs::botName),
      rec::field("cardSha256", &TelegramConsentArgs::cardSha256));
};

struct TelegramConnectArgs {
  std::string token;
  std::string botId;
  std::string cardSha256;
  static constexpr auto fields = rec::table<TelegramConnectArgs>(
      "TelegramConnectArgs", rec::field("token", &TelegramConnectArgs::token),
      rec::field("botId", &TelegramConnectArgs::botId),
      rec::field("cardSha256", &TelegramConnectArgs::cardSha256));
};

// 8 to 10 digits, a colon, then 35 letters, digits, "_" or "-" (the text already trimmed).
bool is_telegram_token(std::string_view token);

Result<json::Value> telegram_consent_accept(const TelegramConsentArgs& args);
Result<json::Value> bridge_telegram_connect(const TelegramConnectArgs& args,
                                            const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> bridge_telegram_pair_code(
    const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> bridge_telegram_unpair(const std::string& chat_digest,
                                           const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> bridge_telegram_disconnect(
    const agent::DaemonLink& link = agent::DaemonLink::live());

}  // namespace wf::social
