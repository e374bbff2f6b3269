#pragma once
// The consume-chat verbs on a fake daemon: a start that names a job, then one poll answer per
// piece of the reply (with the running length), the last one done.
//
//   wf::test::FakeAgent daemon(path);
//   wf::test::serve_chat_job(daemon, "j-1", {"Hel", "lo"});

#include <string>
#include <vector>

#include "support/fake_agent.hpp"

namespace wf::test {

inline void serve_chat_job(FakeAgent& daemon, const std::string& job_id,
                           const std::vector<std::string>& pieces) {
  daemon.on("consume-chat-start", AgentAnswer::ok({{"jobId", job_id}}));
  std::vector<AgentAnswer> polls;
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    total += pieces[i].size();
    polls.push_back(AgentAnswer::ok(
        {{"appended", pieces[i]}, {"totalLength", total}, {"done", i + 1 == pieces.size()}}));
  }
  if (polls.empty()) polls.push_back(AgentAnswer::ok({{"totalLength", 0}, {"done", true}}));
  daemon.on_sequence("consume-chat-poll", std::move(polls));
}

}  // namespace wf::test
