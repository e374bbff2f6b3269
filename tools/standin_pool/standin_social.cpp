/*
 * Answers the agent-control verbs for bots, messages, the Telegram bridge and collections from
 * JSON values held in memory. The constructor fills in a bot, a collection and a connected bridge;
 * answer() then picks the branch for a verb, takes the arguments from the request's nested object,
 * and reads or changes that state, so a later list shows what an earlier call did. Replies are
 * wrapped by ok() or refused(). The methods take no lock, so calls that could overlap need one
 * around them.
 */
#include "standin_social.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace wf::standin {

namespace {

// Adds the envelope to the caller's fields in place. The status is set last, so a payload cannot
// replace it with its own.
json::Value ok(json::Value fields = json::Value::object()) {
  fields["schemaVersion"] = "zelph.agent-control/1";
  fields["status"] = "ok";
  return fields;
}

// A refusal is still an answer: the code is for programs and the cause for people.
json::Value refused(const std::string& code, const std::string& cause) {
  return json::Value{{"schemaVersion", "zelph.agent-control/1"},
                     {"status", "refused"},
                     {"code", code},
                     {"cause", cause}};
}

// Missing arguments read as an empty object, so callers need no null check. The result may point
// into the request and must not outlive it; the shared empty object is static for the same reason.
const json::Value& nested(const json::Value& request, const char* key) {
  static const json::Value empty = json::Value::object();
  auto it = request.find(key);
  return it != request.end() && it->is_object() ? *it : empty;
}

// A missing field and one of another type both give the empty string, so callers handle just that
// one case.
std::string text_of(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A made-up identifier of the stand-in: uuid-shaped, numbered.
std::string made_id(unsigned n) {
  // The id takes 36 characters and a closing zero: the number 7 gives an id that ends in
  // 000000000007.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "5e7a1c20-0000-4000-8000-%012u", n);
  return buffer;
}

}  // namespace

// The bridge below names this bot by the same id, so a change to one must be made in the other.
StandinSocial::StandinSocial(std::string node_id) : m_node_id(std::move(node_id)) {
  m_bots.push_back(json::Value{{"botId", "b07a11ce-2f3e-4d5c-8b6a-7c8d9e0f1a2b"},
                               {"name", "Pemblo"},
                               {"brainModelDigest", nullptr},
                               {"dailyCompletionTokenBudget", 20000},
                               {"usage", {{"completionTokensToday", 1200}, {"completionTokensInFlight", 0}}},
                               {"hostedHere", true},
                               {"hostNodeId", m_node_id}});
  // A collection taught before the stand-in started, held on this machine.
  const json::Value holders = json::Value::array({{{"nodeId", m_node_id}}});
  // Both sources keep their one shard on this node, which makes the collection complete on this
  // machine alone.
  m_collections.push_back(
      {{"collectionId", "5e7a1c20-0000-4000-8000-c011ec710001"},
       {"name", "Field manuals"},
       {"state", "ready"},
       {"dimensions", 384},
       {"sources", json::Value::array({{{"sourceId", "5e7a1c20-0000-4000-8000-50c7ce000001"},
                                        {"name", "Pump handbook"},
                                        {"chunkCount", 30},
                                        {"state", "ready"},
                                        {"shards", json::Value::array({{{"holders", holders}}})}},
                                       {{"sourceId", "5e7a1c20-0000-4000-8000-50c7ce000002"},
                                        {"name", "Valve notes"},
                                        {"chunkCount", 12},
                                        {"state", "ready"},
                                        {"shards", json::Value::array({{{"holders", holders}}})}}})}});
  // The Telegram bridge, connected to the hosted bot with one paired chat.
  m_telegram = {{"connected", true},
                {"botId", "b07a11ce-2f3e-4d5c-8b6a-7c8d9e0f1a2b"},
                {"botName", "Pemblo"},
                {"botUsername", "pemblo_standin_bot"},
                {"connectedAt", "2026-03-01T09:05:00Z"},
                {"tokenDigest", "3f1c9a0e"},
                {"custody", "keyring"},
                {"paired", json::Value::array({{{"chatDigest", "c4a7e2d1"},
                                                {"pairedAt", "2026-03-01T09:12:00Z"},
                                                {"todayCount", 3}}})},
                {"live", {{"polling", true}}}};
}

// Hands out the current value, so an unpaired chat or a disconnect shows in the next call.
json::Value StandinSocial::bridges() const { return {{"telegram", m_telegram}}; }

// An empty optional means that the verb is not known here, which differs from a refusal: the
// caller may then look elsewhere for an answer.
std::optional<json::Value> StandinSocial::answer(const std::string& verb,
                                                 const json::Value& request) {
  if (verb == "bots-list") return ok({{"bots", m_bots}});
  if (verb == "bots-create") {
    // A copy, because the request is read-only and the stored bot needs more fields than the
    // caller sent.
    json::Value bot = nested(request, "bots");
    // Set after the copy, so an id or usage in the request is overwritten and every bot gets its
    // own id.
    bot["botId"] = made_id(m_next++);
    bot["usage"] = {{"completionTokensToday", 0}, {"completionTokensInFlight", 0}};
    bot["hostedHere"] = true;
    bot["hostNodeId"] = m_node_id;
    m_bots.push_back(bot);
    return ok({{"botId", bot["botId"]}});
  }
  if (verb == "bots-update" || verb == "bots-revoke") {
    const json::Value& args = nested(request, "bots");
    for (auto& bot : m_bots) {
      if (bot["botId"] != args.value("botId", "")) continue;
      if (verb == "bots-revoke") {
        // The bot stays in the list and is only marked, so bots-list still shows it after a
        // revocation.
        bot["revokedAt"] = "2026-01-01T00:00:00Z";
      } else {
        // Merges field by field: what the request names is replaced or added, and the rest of the
        // bot stays. The botId is among the fields but equals the stored one, since it was just
        // matched.
        for (const auto& [key, value] : args.items()) bot[key] = value;
      }
      return ok();
    }
    return refused("bot_unknown", "the stand-in hosts no bot of that id");
  }
  if (verb == "messages-threads") {
    json::Value threads = json::Value::array();
    // Threads are stored in an object keyed by thread id, so the key supplies the id that the
    // stored value lacks.
    for (const auto& [id, thread] : m_threads.items()) {
      threads.push_back({{"threadId", id},
                         {"participants", thread["participants"]},
                         {"messages", thread["messages"].size()},
                         {"handles", json::Value::array()}});
    }
    return ok({{"threads", threads}});
  }
  if (verb == "messages-read") {
    std::string id = text_of(nested(request, "messages"), "threadId");
    // Checked first because indexing with an unknown key would add an empty thread to the object.
    if (!m_threads.contains(id)) return refused("thread_unknown", "no thread of that id here");
    return ok({{"messages", m_threads[id]["messages"]}});
  }
  // Accepted without effect, as no read state is kept.
  if (verb == "messages-mark-read") return ok();
  if (verb == "messages-send") return send(nested(request, "messages"));
  if (verb == "bridge-telegram-connect") {
    // Refused in every state, so a bridge that was disconnected stays off for the life of this
    // object.
    return refused("bridge_unavailable", "the stand-in daemon bridges nothing to Telegram");
  }
  const bool bridged = m_telegram.value("connected", false);
  // Must come before the two verbs below: after a disconnect the value holds no "paired" list, and
  // unpair would be working on a missing one.
  if (!bridged && (verb == "bridge-telegram-pair-code" || verb == "bridge-telegram-unpair")) {
    return refused("bridge_not_connected", "no Telegram bridge is connected");
  }
  if (verb == "bridge-telegram-pair-code") {
    // The link carries the same code as the field beside it, so the two must change together.
    return ok({{"code", "314159"},
               {"link", "https://t.me/pemblo_standin_bot?start=314159"},
               {"expiresAt", "2026-03-01T09:30:00Z"}});
  }
  if (verb == "bridge-telegram-unpair") {
    const std::string chat = text_of(nested(request, "bridge"), "chatDigest");
    // A reference, so that the erase below changes the stored bridge and not a copy.
    auto& paired = m_telegram["paired"];
    for (auto it = paired.begin(); it != paired.end(); ++it) {
      if ((*it)["chatDigest"] == chat) {
        // Erasing makes the iterators invalid, so the loop is left at once.
        paired.erase(it);
        return ok();
      }
    }
    return refused("chat_unknown", "no paired chat of that digest");
  }
  if (verb == "bridge-telegram-disconnect") {
    // Disconnecting twice is no error; the note tells the caller which case it was.
    if (!bridged) return ok({{"note", "nothing was connected"}});
    // Replaces the whole value, so the bot, the token digest and the paired chats are gone with
    // the connection.
    m_telegram = {{"connected", false}};
    return ok({{"note", "disconnected — the stand-in forgot the token"}});
  }
  if (verb == "collections-list") return ok({{"collections", m_collections}});
  if (verb == "collections-teach") return teach(nested(request, "collections"));
  if (verb == "collections-forget") {
    std::string id = text_of(nested(request, "collections"), "collectionId");
    for (auto it = m_collections.begin(); it != m_collections.end(); ++it) {
      if ((*it)["collectionId"] == id) {
        // Removes the collection with all its sources; as above, the loop must not go on after the
        // erase.
        m_collections.erase(it);
        return ok();
      }
    }
    return refused("collection_unknown", "no collection of that id");
  }
  if (verb == "app-knowledge-set") return ok();
  if (verb == "consume-pool") {
    // The pool has this one node, which also teaches.
    return ok({{"nodes", json::Value::array({{{"nodeId", m_node_id}, {"teaches", true}}})}});
  }
  return std::nullopt;
}

// Adds the message and a made-up reply in one call, so the answer can be read as soon as this
// returns.
json::Value StandinSocial::send(const json::Value& args) {
  std::string id = text_of(args, "threadId");
  std::string to = text_of(args, "recipientDeviceId");
  // The text comes only from the staged file, as the real daemon reads it.
  std::ifstream file(text_of(args, "textPath"), std::ios::binary);
  // A missing textPath gives an empty path, which cannot be opened, so it ends here as well.
  // Nothing has been stored at this point.
  if (!file) return refused("message_unreadable", "the staged message could not be read");
  // Reads the file to its end unchanged; with the binary mode above, the size in the reply is the
  // file's length in bytes.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!m_threads.contains(id)) {
    // The recipient matters only for a new thread; a known one keeps the participants it started
    // with.
    m_threads[id] = {{"participants", json::Value::array({to})}, {"messages", json::Value::array()}};
  }
  auto& messages = m_threads[id]["messages"];
  messages.push_back({{"direction", "out"}, {"text", text}});
  // Each send therefore adds two entries, one out and one in. For a file holding "hello" the reply
  // speaks of a 5-byte message, and the thread's count rises by 2.
  messages.push_back({{"direction", "in"},
                      {"text", "The stand-in pool read your " + std::to_string(text.size()) +
                                   "-byte message."},
                      {"routing", {{"model", "stand-in"}, {"node", "this machine"}}}});
  return ok({{"threadId", id}});
}

json::Value StandinSocial::teach(const json::Value& args) {
  std::string id = text_of(args, "collectionId");
  // Takes its number before a new collection does: with the counter at 7 the source gets 7 and the
  // collection 8.
  json::Value source = {{"sourceId", made_id(m_next++)},
                        {"name", text_of(args, "name")},
                        {"chunkCount", 12},
                        {"state", "ready"},
                        {"shards", json::Value::array({{{"holders", json::Value::array({{{"nodeId", m_node_id}}})}}})}};
  for (auto& collection : m_collections) {
    // An empty id asks for a new collection, so it is kept from matching any stored one.
    if (!id.empty() && collection["collectionId"] == id) {
      collection["sources"].push_back(source);
      return ok({{"shardCount", 1}, {"replicaCount", 1}, {"state", "building"}});
    }
  }
  // Starts with the new source as its only one, in the same shape as the collection from the
  // constructor, so that listing and forgetting treat both alike.
  m_collections.push_back({{"collectionId", made_id(m_next++)},
                           {"name", text_of(args, "collectionName")},
                           {"state", "ready"},
                           {"dimensions", 384},
                           {"sources", json::Value::array({source})}});
  return ok({{"shardCount", 1}, {"replicaCount", 1}, {"state", "building"}});
}

}  // namespace wf::standin
