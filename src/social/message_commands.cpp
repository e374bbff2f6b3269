// Handlers of the bots, message and courier commands.

#include <string>

#include "core/task_runtime.hpp"
#include "social/bots.hpp"
#include "social/command_handlers.hpp"
#include "social/courier.hpp"
#include "social/messages.hpp"

namespace wf::social::handlers {

namespace {

// Wraps the single id because args_of decodes records; bot_revoke itself takes the plain string.
struct BotIdArgs {
  std::string botId;
  static constexpr auto fields =
      rec::table<BotIdArgs>("BotIdArgs", rec::field("botId", &BotIdArgs::botId));
};

struct ThreadIdArgs {
  std::string threadId;
  static constexpr auto fields =
      rec::table<ThreadIdArgs>("ThreadIdArgs", rec::field("threadId", &ThreadIdArgs::threadId));
};

}  // namespace

void bots_list(PageCall&& call) {
  // The social:: prefix reaches the function that asks the daemon; the bare name would find this
  // handler itself.
  call.reply.answer(run_blocking("bots_list", [] { return social::bots_list(); }));
}

void bot_create(PageCall&& call) {
  auto args = args_of<BotCreateArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // Bot requests may take 20 s, so the wait is handed to run_blocking. The lambda owns the moved
  // arguments, and social::bot_create borrows them by reference only while the body runs.
  call.reply.answer(
      run_blocking("bot_create", [a = std::move(*args)] { return social::bot_create(a); }));
}

void bot_update(PageCall&& call) {
  auto args = args_of<BotUpdateArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // Fields that the page left out stay empty optionals through the move, so social::bot_update can
  // tell them from values such as 0.
  call.reply.answer(
      run_blocking("bot_update", [a = std::move(*args)] { return social::bot_update(a); }));
}

void bot_revoke(PageCall&& call) {
  auto args = args_of<BotIdArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(
      run_blocking("bot_revoke", [a = std::move(*args)] { return social::bot_revoke(a.botId); }));
}

void messages_threads(PageCall&& call) { call.reply.answer(social::messages_threads()); }

void messages_read(PageCall&& call) {
  auto args = args_of<MessagesReadArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // A limit above 500 is no error here: social::messages_read lowers it.
  call.reply.answer(social::messages_read(*args));
}

void messages_mark_read(PageCall&& call) {
  auto args = args_of<ThreadIdArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(social::messages_mark_read(args->threadId));
}

void messages_send(PageCall&& call) {
  auto args = args_of<MessagesSendArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // Runs in place: the checks, the write of the staged file and the daemon request of up to 5 s
  // all happen before this returns.
  call.reply.answer(social::messages_send(*args));
}

void messages_courier_read(PageCall&& call) {
  // The courier is asked over the hub's API instead of the daemon link, so the 5 s limit of the
  // message requests does not apply and the wait goes to run_blocking.
  call.reply.answer(
      run_blocking("messages_courier_read", [] { return social::messages_courier_read(); }));
}

void messages_courier_write(PageCall&& call) {
  auto args = args_of<CourierWriteArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  // Copied, not moved: the record is two integers, so a move would gain nothing.
  call.reply.answer(run_blocking("messages_courier_write",
                                 [a = *args] { return social::messages_courier_write(a); }));
}

}  // namespace wf::social::handlers
