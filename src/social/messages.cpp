/*
 * Checks message calls and turns them into daemon requests that share one envelope and one
 * timeout. Reading, marking and sending refuse malformed ids before anything is sent. Sending has
 * one more step: the text is first written to the outbox, and the request then names that file.
 */
#include "social/messages.hpp"

#include <algorithm>

#include "core/white_space.hpp"
#include "hub/hub_requests.hpp"
#include "social/staged_text.hpp"

namespace wf::social {

namespace {

// The handlers for reading, marking and sending wait for this in place, so a longer value holds
// their thread longer.
constexpr agent::Timeout messages_timeout = agent::Timeout::secs(5);

Result<json::Value> send(std::string_view verb, std::optional<json::Value> nested,
                         const agent::DaemonLink& link) {
  json::Value request = agent::control_request(verb);
  // The thread list has no arguments and so no "messages" key at all.
  if (nested) request["messages"] = std::move(*nested);
  return link.configured(std::move(request), messages_timeout);
}

}  // namespace

Result<json::Value> messages_threads(const agent::DaemonLink& link) {
  return send("messages-threads", std::nullopt, link);
}

Result<json::Value> messages_read(const MessagesReadArgs& args, const agent::DaemonLink& link) {
  if (auto ok = hub::validate_uuid_public(args.threadId); !ok) return fail(std::move(ok.error()));
  json::Value nested = {{"threadId", args.threadId}};
  // A limit of 800 becomes 500, and 0 is sent as 0. Without a limit the key is left out, which
  // leaves the choice to the daemon.
  if (args.limit) nested["limit"] = std::min(*args.limit, read_limit_max);
  return send("messages-read", std::move(nested), link);
}

Result<json::Value> messages_mark_read(const std::string& thread_id,
                                       const agent::DaemonLink& link) {
  if (auto ok = hub::validate_uuid_public(thread_id); !ok) return fail(std::move(ok.error()));
  return send("messages-mark-read", json::Value{{"threadId", thread_id}}, link);
}

Result<json::Value> messages_send(const MessagesSendArgs& args, const agent::DaemonLink& link) {
  if (auto ok = hub::validate_uuid_public(args.threadId); !ok) return fail(std::move(ok.error()));
  if (auto ok = hub::validate_uuid_public(args.recipientDeviceId); !ok) {
    return fail(std::move(ok.error()));
  }
  // Text of only white space is refused, but other text is staged untrimmed. The limit is in
  // bytes: 8192 pass, 8193 do not.
  if (wf::trim_white_space(args.text).empty() || args.text.size() > message_max_bytes) {
    return fail("a message is 1 byte through " + std::to_string(message_max_bytes) +
                " bytes of text");
  }
  // Staged only after every check, so a refused message leaves no file behind, and before the
  // request, because the daemon is given a path that must already exist.
  auto staged = stage_private_text(
      message_outbox_dir, "message", args.text,
      {"could not create the message outbox: ", "could not stage the message: "}, false);
  if (!staged) return fail(std::move(staged.error()));
  return send("messages-send",
              json::Value{{"threadId", args.threadId},
                          {"recipientDeviceId", args.recipientDeviceId},
                          {"textPath", staged->path_text}},
              link);
}

}  // namespace wf::social
