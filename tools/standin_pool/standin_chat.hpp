#pragma once
// The stand-in daemon's chat jobs and its pool reading: "consume-chat-start" starts a job that
// answers the question with a sentence of its own, "consume-chat-poll" hands that sentence out
// a few words per poll until it is done, and "pool-availability" reads what this one machine
// offers. A development aid so that asks and the pools' availability show a living pool; the
// caller holds the daemon's lock.

#include <map>
#include <optional>
#include <string>

#include "core/json_text.hpp"

namespace wf::standin {

class StandinChat {
 public:
  // The answer to a chat or availability verb, or nothing for any other verb.
  std::optional<json::Value> answer(const std::string& verb, const json::Value& request);
  // Who speaks in the answers ("The stand-in pool" unless told).
  void set_voice(std::string voice) { m_voice = std::move(voice); }

 private:
  json::Value start(const json::Value& request);
  json::Value poll(const json::Value& request);

  // jobId -> the whole answer text and how much of it a poll has handed out.
  struct Job {
    std::string text;
    std::size_t given = 0;
  };
  std::map<std::string, Job> m_jobs;
  unsigned m_next = 1;
  std::string m_voice = "The stand-in pool";
};

}  // namespace wf::standin
