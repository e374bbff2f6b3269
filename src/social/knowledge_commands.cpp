// Handlers of the Telegram bridge, the collections and teaching, and the social launcher.

#include <string>

#include "config/app_config.hpp"
#include "core/task_runtime.hpp"
#include "shell/opener.hpp"
#include "social/collections.hpp"
#include "social/command_handlers.hpp"
#include "social/social_launch.hpp"
#include "social/telegram_bridge.hpp"

namespace wf::social::handlers {

namespace {

// The argument records here that hold a single id exist for args_of, which decodes by their field
// table; the functions they serve take the bare string.
struct ChatDigestArgs {
  std::string chatDigest;
  static constexpr auto fields = rec::table<ChatDigestArgs>(
      "ChatDigestArgs", rec::field("chatDigest", &ChatDigestArgs::chatDigest));
};

struct CollectionIdArgs {
  std::string collectionId;
  static constexpr auto fields = rec::table<CollectionIdArgs>(
      "CollectionIdArgs", rec::field("collectionId", &CollectionIdArgs::collectionId));
};

// The request stays a JSON value, so its content is left for social::social_open to interpret.
struct SocialOpenArgs {
  json::Value request;
  static constexpr auto fields = rec::table<SocialOpenArgs>(
      "SocialOpenArgs", rec::field("request", &SocialOpenArgs::request));
};

}  // namespace

void telegram_consent_accept(PageCall&& call) {
  auto args = args_of<TelegramConsentArgs>(call);
  // Returning here keeps the reply to a single answer; going on would also dereference a failed
  // result.
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(social::telegram_consent_accept(*args));
}

void bridge_telegram_connect(PageCall&& call) {
  auto args = args_of<TelegramConnectArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // The arguments are moved into the lambda, so the body owns them and refers to no local of this
  // handler.
  call.reply.answer(run_blocking("bridge_telegram_connect", [a = std::move(*args)] {
    return social::bridge_telegram_connect(a);
  }));
}

void bridge_telegram_pair_code(PageCall&& call) {
  // The qualifier is needed: inside this namespace the plain name finds this handler, which wants
  // a PageCall.
  call.reply.answer(social::bridge_telegram_pair_code());
}

void bridge_telegram_unpair(PageCall&& call) {
  auto args = args_of<ChatDigestArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(social::bridge_telegram_unpair(args->chatDigest));
}

void bridge_telegram_disconnect(PageCall&& call) {
  call.reply.answer(social::bridge_telegram_disconnect());
}

void collections_list(PageCall&& call) {
  // The default link is an argument evaluated at the call, so DaemonLink::live() runs inside the
  // blocking body.
  call.reply.answer(run_blocking("collections_list", [] { return social::collections_list(); }));
}

void collections_teach(PageCall&& call) {
  auto args = args_of<CollectionsTeachArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(run_blocking("collections_teach",
                                 [a = std::move(*args)] { return social::collections_teach(a); }));
}

void collections_forget(PageCall&& call) {
  auto args = args_of<CollectionIdArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // The whole record is captured and only its id passed on; the string lives as long as the
  // lambda, which covers the reference that collections_forget takes.
  call.reply.answer(run_blocking("collections_forget", [a = std::move(*args)] {
    return social::collections_forget(a.collectionId);
  }));
}

void teach_consent_accept(PageCall&& call) {
  auto args = args_of<TeachConsentArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // No run_blocking here: this appends to a local file and asks no daemon.
  call.reply.answer(social::teach_consent_accept(*args));
}

void app_knowledge_set(PageCall&& call) {
  auto args = args_of<AppKnowledgeArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // Waits in place for at most the 5 s that app_knowledge_set gives its request. If that timeout
  // grows, this handler and its sync entry in the command table have to change together.
  call.reply.answer(social::app_knowledge_set(*args));
}

void social_open(PageCall&& call) {
  auto args = args_of<SocialOpenArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(run_blocking("social_open", [a = std::move(*args)]() -> Result<json::Value> {
    // The configuration is loaded inside the body, so this work also stays off the calling thread.
    // A failed load is not reported: it gives no origin, just like a configuration without one,
    // and the launch function gets std::nullopt in both cases.
    auto config = app_config::load_app_config();
    std::optional<std::string> origin = config ? config->socialOrigin : std::nullopt;
    return social::social_open(a.request, origin, shell::desktop_opener());
  }));
}

}  // namespace wf::social::handlers
