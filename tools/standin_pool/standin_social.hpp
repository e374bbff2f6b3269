#pragma once
// The stand-in daemon's social messaging: a bot hosted here, message threads kept in memory
// (a sent message is read from its staged file and the bot answers it at once), knowledge
// collections (one taught before the start) that are ready as soon as they are taught, and a
// Telegram bridge connected to the hosted bot that connects nothing new. A development aid so that the page's Messages, Bots and Teach show a living pool;
// the caller holds the daemon's lock.

#include <optional>
#include <string>

#include "core/json_text.hpp"

namespace wf::standin {

class StandinSocial {
 public:
  explicit StandinSocial(std::string node_id);

  // The answer to a social verb (bots-*, messages-*, bridge-telegram-*, collections-*,
  // app-knowledge-set, consume-pool), or nothing for any other verb.
  std::optional<json::Value> answer(const std::string& verb, const json::Value& request);

  // The status answer's `bridges`: the Telegram bridge's view.
  json::Value bridges() const;

 private:
  json::Value send(const json::Value& args);
  json::Value teach(const json::Value& args);

  std::string m_node_id;
  json::Value m_bots = json::Value::array();
  json::Value m_threads = json::Value::object();      // threadId -> {participants, messages}
  json::Value m_collections = json::Value::array();
  json::Value m_telegram = json::Value::object();
  unsigned m_next = 1;
};

}  // namespace wf::standin
