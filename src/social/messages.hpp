#pragma once
// Message threads between this user's devices and the pool's bots. The daemon keeps and seals
// them; these requests list, read and mark threads (5 s each). A message's text never goes
// into a request: it is staged in a private file of the message outbox and the daemon gets
// the path. The application never removes a staged message; the daemon consumes it.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::social {

inline constexpr std::size_t message_max_bytes = 8192;
inline constexpr std::uint32_t read_limit_max = 500;
inline constexpr std::string_view message_outbox_dir = "message-outbox";

struct MessagesReadArgs {
  std::string threadId;
  std::optional<std::uint32_t> limit;
  static constexpr auto fields = rec::table<MessagesReadArgs>(
      "MessagesReadArgs", rec::field("threadId", &MessagesReadArgs::threadId),
      rec::field("limit", &MessagesReadArgs::limit));
};

struct MessagesSendArgs {
  std::string threadId;
  std::string recipientDeviceId;
  std::string text;
  static constexpr auto fields = rec::table<MessagesSendArgs>(
      "MessagesSendArgs", rec::field("threadId", &MessagesSendArgs::threadId),
      rec::field("recipientDeviceId", &MessagesSendArgs::recipientDeviceId),
      rec::field("text", &MessagesSendArgs::text));
};

Result<json::Value> messages_threads(const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> messages_read(const MessagesReadArgs& args,
                                  const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> messages_mark_read(const std::string& thread_id,
                                       const agent::DaemonLink& link = agent::DaemonLink::live());
Result<json::Value> messages_send(const MessagesSendArgs& args,
                                  const agent::DaemonLink& link = agent::DaemonLink::live());

}  // namespace wf::social
