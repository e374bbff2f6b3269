// The two ask commands: their checks, then the exchange on the blocking pool. Every frame
// reaches the page as a "pool-ask" event before the command answers.

#include <utility>

#include "config/app_config.hpp"
#include "config/memberships_registry.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "memberships/ask_frames.hpp"
#include "memberships/command_handlers.hpp"
#include "memberships/daemon_ask.hpp"

namespace wf::memberships::handlers {

namespace {

// The exchange on the blocking pool. Its own outcome travels inside a wrapper so that a lost
// worker is told apart from an ask that failed.
Result<json::Value> run_ask(AppServices& services, std::string ask_id, DaemonAsk ask) {
  struct Outcome {
    Result<json::Value> result;
  };
  auto ran =
      run_blocking("membership_ask", [&services, ask_id = std::move(ask_id), ask = std::move(ask)] {
        const FrameEmitter emit = [&](json::Value frame) {
          services.emit_to_main(ask_event_name, ask_event(ask_id, std::move(frame)));
        };
        return Outcome{membership_ask_blocking(ask, emit)};
      });
  if (!ran) return fail("the ask task ended");
  return std::move(ran->result);
}

}  // namespace

void membership_ask(PageCall&& call, MembershipAskArgs&& args) {
  if (auto ok = check_ask_id(args.askId); !ok) return call.reply.error(std::move(ok.error()));
  if (auto ok = check_prompt(args.prompt); !ok) return call.reply.error(std::move(ok.error()));
  auto entry = membership_entry(args.id);
  if (!entry) return call.reply.error(std::move(entry.error()));
  if (entry->citizenship != "guest") {
    return call.reply.error(
        "an ask through a membership goes to a guest membership; the home asks its own hub");
  }
  DaemonAsk ask;
  ask.socket = entry->socketPath;
  ask.daemon_words = "the membership's daemon";
  ask.membership_id = args.id;
  ask.prompt = std::move(args.prompt);
  ask.max_tokens = args.maxTokens;
  call.reply.answer(run_ask(*call.services, std::move(args.askId), std::move(ask)));
}

void home_ask(PageCall&& call, HomeAskArgs&& args) {
  if (auto ok = check_ask_id(args.askId); !ok) return call.reply.error(std::move(ok.error()));
  if (auto ok = check_prompt(args.prompt); !ok) return call.reply.error(std::move(ok.error()));
  if (auto ok = check_collections(args.collections); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  if (auto ok = check_model_digest(args.modelDigest); !ok) {
    return call.reply.error(std::move(ok.error()));
  }
  auto socket = app_config::control_socket_path();
  if (!socket) return call.reply.error(std::move(socket.error()));
  DaemonAsk ask;
  ask.socket = *socket;
  ask.daemon_words = "this machine's daemon";
  ask.membership_id = "home";
  ask.prompt = std::move(args.prompt);
  ask.max_tokens = args.maxTokens;
  ask.model_digest = args.modelDigest.value_or("pool/auto");
  if (!args.collections.empty()) ask.collections = std::move(args.collections);
  call.reply.answer(run_ask(*call.services, std::move(args.askId), std::move(ask)));
}

}  // namespace wf::memberships::handlers
