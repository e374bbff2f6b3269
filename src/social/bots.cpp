/*
 * Checks the arguments of the bot commands, builds the request object and passes it through the
 * given daemon link. A refused argument returns its error before anything is sent; otherwise the
 * link's own answer or error comes back unchanged. Creating a bot sends the full set of fields,
 * with the digest optional, while an update sends only the fields that are present.
 */
#include "social/bots.hpp"

#include "core/white_space.hpp"
#include "hub/hub_requests.hpp"
#include "social/text_checks.hpp"

namespace wf::social {

namespace {

constexpr agent::Timeout bots_timeout = agent::Timeout::secs(20);

Status check_persona(const std::string& persona) {
  if (scalar_count(persona) > persona_max) {
    return fail("a persona is at most " + std::to_string(persona_max) + " characters");
  }
  return {};
}

Status check_answer_bound(std::uint32_t tokens) {
  if (tokens < 1 || tokens > answer_tokens_max) {
    // The upper bound is spelled out here, so this text has to change together with
    // answer_tokens_max.
    return fail("an answer is bounded at 1 through 4096 tokens");
  }
  return {};
}

Result<json::Value> send(std::string_view verb, std::optional<json::Value> nested,
                         const agent::DaemonLink& link) {
  json::Value request = agent::control_request(verb);
  // A verb without arguments, such as bots-list, goes out with no bots member at all rather than
  // an empty one.
  if (nested) request["bots"] = std::move(*nested);
  return link.configured(std::move(request), bots_timeout);
}

}  // namespace

Result<json::Value> bots_list(const agent::DaemonLink& link) {
  return send("bots-list", std::nullopt, link);
}

Result<json::Value> bot_create(const BotCreateArgs& args, const agent::DaemonLink& link) {
  // The view points into args.name and is copied when the request is built. White space at the
  // ends counts neither towards the limit nor in what is sent, and a name of nothing but spaces is
  // refused.
  std::string_view name = wf::trim_white_space(args.name);
  if (name.empty() || scalar_count(name) > bot_name_max) {
    return fail("a bot's name is 1 through 60 characters");
  }
  if (auto ok = check_persona(args.persona); !ok) return fail(std::move(ok.error()));
  // A digest that is given is checked here even when empty, unlike in bot_update.
  if (args.brainModelDigest) {
    if (auto ok = hub::validate_model_digest_public(*args.brainModelDigest); !ok) {
      return fail(std::move(ok.error()));
    }
  }
  if (auto ok = check_answer_bound(args.maxAnswerTokens); !ok) return fail(std::move(ok.error()));

  json::Value bots = {{"name", std::string(name)},
                      {"persona", args.persona},
                      {"dailyCompletionTokenBudget", args.dailyCompletionTokenBudget},
                      {"maxAnswerTokens", args.maxAnswerTokens}};
  if (args.brainModelDigest) bots["brainModelDigest"] = *args.brainModelDigest;
  return send("bots-create", std::move(bots), link);
}

Result<json::Value> bot_update(const BotUpdateArgs& args, const agent::DaemonLink& link) {
  if (auto ok = hub::validate_uuid_public(args.botId); !ok) return fail(std::move(ok.error()));
  if (args.persona) {
    if (auto ok = check_persona(*args.persona); !ok) return fail(std::move(ok.error()));
  }
  // An empty digest passes unchecked: the daemon decides what clearing the brain means.
  if (args.brainModelDigest && !args.brainModelDigest->empty()) {
    if (auto ok = hub::validate_model_digest_public(*args.brainModelDigest); !ok) {
      return fail(std::move(ok.error()));
    }
  }
  if (args.maxAnswerTokens) {
    if (auto ok = check_answer_bound(*args.maxAnswerTokens); !ok) return fail(std::move(ok.error()));
  }

  // Presence decides below, not value: a budget of 0 is sent, while an absent one leaves its
  // member out. Updating the persona alone therefore sends just botId and persona.
  json::Value bots = {{"botId", args.botId}};
  if (args.persona) bots["persona"] = *args.persona;
  if (args.brainModelDigest) bots["brainModelDigest"] = *args.brainModelDigest;
  if (args.dailyCompletionTokenBudget) {
    bots["dailyCompletionTokenBudget"] = *args.dailyCompletionTokenBudget;
  }
  if (args.maxAnswerTokens) bots["maxAnswerTokens"] = *args.maxAnswerTokens;
  return send("bots-update", std::move(bots), link);
}

Result<json::Value> bot_revoke(const std::string& bot_id, const agent::DaemonLink& link) {
  if (auto ok = hub::validate_uuid_public(bot_id); !ok) return fail(std::move(ok.error()));
  return send("bots-revoke", json::Value{{"botId", bot_id}}, link);
}

}  // namespace wf::social
