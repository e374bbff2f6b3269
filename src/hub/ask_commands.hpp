#pragma once
// Page-command handlers of the questions put to the pool: the streamed pool ask, whose frames
// go to the page as "pool-ask" events before its answer, and the language-model runs, started
// and then polled. Each is the body of a task; its hub exchange runs on the blocking pool.

#include <cstdint>
#include <string>

#include "core/page_call.hpp"

namespace wf::hub::handlers {

struct PoolAskArgs {
  std::string askId;
  std::string prompt;
  std::uint32_t maxTokens = 0;
  static constexpr auto fields = rec::table<PoolAskArgs>(
      "PoolAskArgs", rec::field("askId", &PoolAskArgs::askId),
      rec::field("prompt", &PoolAskArgs::prompt),
      rec::field("maxTokens", &PoolAskArgs::maxTokens));
};

struct LlmStartArgs {
  std::string prompt;
  std::string modelDigest;
  std::uint32_t maxTokens = 0;
  static constexpr auto fields = rec::table<LlmStartArgs>(
      "LlmStartArgs", rec::field("prompt", &LlmStartArgs::prompt),
      rec::field("modelDigest", &LlmStartArgs::modelDigest),
      rec::field("maxTokens", &LlmStartArgs::maxTokens));
};

struct LlmPollArgs {
  std::string jobId;
  std::uint64_t after = 0;
  static constexpr auto fields = rec::table<LlmPollArgs>(
      "LlmPollArgs", rec::field("jobId", &LlmPollArgs::jobId),
      rec::field("after", &LlmPollArgs::after));
};

void hub_pool_ask(PageCall&& call, PoolAskArgs&& args);
void hub_llm_start(PageCall&& call, LlmStartArgs&& args);
void hub_llm_poll(PageCall&& call, LlmPollArgs&& args);

}  // namespace wf::hub::handlers
