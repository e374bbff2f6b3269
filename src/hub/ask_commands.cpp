/*
 * Carries the page's questions to the hub as blocking tasks and hands each task to the reply. The
 * pool ask also sends frames to the page while it runs; a run is started by one call and followed
 * by separate polls, with nothing kept here between them.
 */
#include "hub/ask_commands.hpp"

#include <utility>

#include "core/app_services.hpp"
#include "core/json_text.hpp"
#include "core/task_runtime.hpp"
#include "hub/llm_runs.hpp"
#include "hub/pool_ask.hpp"

namespace wf::hub::handlers {

void hub_pool_ask(PageCall&& call, PoolAskArgs&& args) {
  // Checked before the task is made, so a bad id gets an error and no frames; the id goes out with
  // every frame.
  if (auto checked = validate_ask_id(args.askId); !checked) {
    call.reply.error(std::move(checked.error()));
    return;
  }
  // Every frame is emitted from the ask's own thread before pool_ask returns, so the page has
  // them all before the answer, which is delivered after it.
  AppServices* services = call.services;
  // The task takes its own strings and the services pointer instead of referring to `call` or
  // `args`, which may be gone when it runs.
  call.reply.answer(run_blocking(
      "hub_pool_ask", [services, ask_id = std::move(args.askId), prompt = std::move(args.prompt),
                       max_tokens = args.maxTokens] {
        return pool_ask(prompt, max_tokens, [&](const json::Value& frame) {
          services->emit_to_main("pool-ask", json::Value{{"askId", ask_id}, {"frame", frame}});
        });
      }));
}

void hub_llm_start(PageCall&& call, LlmStartArgs&& args) {
  call.reply.answer(run_blocking(
      "hub_llm_start", [prompt = std::move(args.prompt), digest = std::move(args.modelDigest),
                        max_tokens = args.maxTokens] {
        return llm_start(prompt, digest, max_tokens);
      }));
}

void hub_llm_poll(PageCall&& call, LlmPollArgs&& args) {
  call.reply.answer(run_blocking("hub_llm_poll", [job_id = std::move(args.jobId),
                                                  after = args.after] {
    return llm_poll(job_id, after);
  }));
}

}  // namespace wf::hub::handlers
