/*
 * Checks the arguments of the Telegram bridge commands and passes them to the daemon as control
 * requests, each with its details nested under "bridge". Accepting the consent card is the
 * exception: it appends a record and sends nothing. Connecting is the one command that stages a
 * file, which lives from just before the request until the daemon has answered or the request has
 * failed.
 */
#include "social/telegram_bridge.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/white_space.hpp"
#include "hub/hub_requests.hpp"
#include "grants/consent_record.hpp"
#include "social/staged_text.hpp"
#include "social/text_checks.hpp"

namespace wf::social {

namespace {

constexpr agent::Timeout connect_timeout = agent::Timeout::secs(45);
constexpr agent::Timeout bridge_timeout = agent::Timeout::secs(5);

constexpr std::string_view token_refusal =
    "a bot token is the bot's number, a colon, and thirty-five characters — as BotFather "
    "issues it";

Result<json::Value> send(std::string_view verb, json::Value nested, agent::Timeout timeout,
                         const agent::DaemonLink& link) {
  json::Value request = agent::control_request(verb);
  request["bridge"] = std::move(nested);
  return link.configured(std::move(request), timeout);
}

// Removes the staged token file when it goes out of scope, whatever happened in between.
class RemovedAfter {
 public:
  // Takes the path by value, so removal does not depend on the staged result still being alive.
  explicit RemovedAfter(std::filesystem::path path) : m_path(std::move(path)) {}
  RemovedAfter(const RemovedAfter&) = delete;
  RemovedAfter& operator=(const RemovedAfter&) = delete;
  ~RemovedAfter() {
    std::error_code ignored;
    // The error_code form is used because it reports a failed removal without throwing a
    // filesystem error, which must not leave a destructor.
    std::filesystem::remove(m_path, ignored);
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace

bool is_telegram_token(std::string_view token) {
  auto colon = token.find(':');
  // The colon's position equals the count of digits before it, so this line bounds the bot's
  // number. With the colon and 35 more characters a whole token is 44 to 46 long.
  if (colon == std::string_view::npos || colon < 8 || colon > 10) return false;
  std::string_view number = token.substr(0, colon);
  std::string_view rest = token.substr(colon + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto secret_char = [&](char c) {
    return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
  };
  // A second colon would land in the rest, where secret_char refuses it.
  return std::ranges::all_of(number, digit) && rest.size() == 35 &&
         std::ranges::all_of(rest, secret_char);
}

Result<json::Value> telegram_consent_accept(const TelegramConsentArgs& args) {
  if (auto ok = hub::validate_uuid_public(args.botId); !ok) return fail(std::move(ok.error()));
  // size() counts bytes, so a name with accented letters reaches the limit of 80 with fewer than
  // 80 characters.
  if (args.botName.size() > telegram_bot_name_max || !is_hex_of_length(args.cardSha256, 64)) {
    return fail(std::string(grants::consent_bounds_refusal));
  }
  return grants::append_consent_entry(grants::telegram_consent,
                                      json::Value{{"botId", args.botId},
                                                  {"botName", args.botName},
                                                  {"cardSha256", args.cardSha256},
                                                  {"network", "telegram"}});
}

Result<json::Value> bridge_telegram_connect(const TelegramConnectArgs& args,
                                            const agent::DaemonLink& link) {
  if (auto ok = hub::validate_uuid_public(args.botId); !ok) return fail(std::move(ok.error()));
  // White space around a pasted token is dropped first, since is_telegram_token would refuse it.
  // The trimmed text is also what gets staged.
  std::string_view token = wf::trim_white_space(args.token);
  if (!is_telegram_token(token)) return fail(std::string(token_refusal));
  if (!is_hex_of_length(args.cardSha256, 64)) {
    return fail("the consent card's digest is not a sha256");
  }
  // The last argument asks for a half-written file to be removed, because on that path no
  // RemovedAfter exists yet to do it.
  auto staged = stage_private_text(
      bridge_stage_dir, "telegram", token,
      {"could not create the bridge stage: ", "could not stage the token: "}, true);
  if (!staged) return fail(std::move(staged.error()));
  // Must be declared before the send. The return value is made first and the destructor runs after
  // it, so the file is there for the whole exchange and its removal is tried before the caller
  // sees the answer. The daemon therefore has to read the file before it replies.
  RemovedAfter remove(staged->path);
  return send("bridge-telegram-connect",
              json::Value{{"tokenPath", staged->path_text},
                          {"botId", args.botId},
                          {"tradeoffAcknowledged", true},
                          {"cardSha256", args.cardSha256}},
              connect_timeout, link);
}

Result<json::Value> bridge_telegram_pair_code(const agent::DaemonLink& link) {
  // The empty object keeps "bridge" present as an object even though there is nothing to tell.
  return send("bridge-telegram-pair-code", json::Value::object(), bridge_timeout, link);
}

Result<json::Value> bridge_telegram_unpair(const std::string& chat_digest,
                                           const agent::DaemonLink& link) {
  if (!is_hex_of_length(chat_digest, 12)) return fail("a chat digest is twelve hex characters");
  return send("bridge-telegram-unpair", json::Value{{"chatDigest", chat_digest}}, bridge_timeout,
              link);
}

Result<json::Value> bridge_telegram_disconnect(const agent::DaemonLink& link) {
  return send("bridge-telegram-disconnect", json::Value::object(), bridge_timeout, link);
}

}  // namespace wf::social
