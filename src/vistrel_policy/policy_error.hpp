#pragma once
// The one error of the policy library: a fixed code word that callers and the page act on,
// and a message in plain words that stays on the native side.

#include <expected>
#include <string>
#include <string_view>

namespace wf::vistrel_policy {

namespace code {
inline constexpr std::string_view invalid = "vistrel_policy_invalid";
inline constexpr std::string_view unsafe_path = "vistrel_policy_unsafe_path";
inline constexpr std::string_view busy = "vistrel_policy_busy";
inline constexpr std::string_view unwritable = "vistrel_policy_unwritable";
inline constexpr std::string_view commit_uncertain = "vistrel_policy_commit_uncertain";
inline constexpr std::string_view stale = "vistrel_policy_stale";
inline constexpr std::string_view acknowledgement_required =
    "vistrel_policy_acknowledgement_required";
inline constexpr std::string_view card_stale = "vistrel_policy_card_stale";
inline constexpr std::string_view unavailable = "vistrel_policy_unavailable";
inline constexpr std::string_view recovery_not_required = "vistrel_policy_recovery_not_required";
inline constexpr std::string_view recovery_unrecoverable = "vistrel_policy_recovery_unrecoverable";
inline constexpr std::string_view recovery_randomness_unavailable =
    "vistrel_policy_recovery_randomness_unavailable";
inline constexpr std::string_view recovery_stale = "vistrel_policy_recovery_stale";
}  // namespace code

// A message never holds more than this many Unicode scalar values.
inline constexpr std::size_t max_message_chars = 240;

struct PolicyError {
  std::string code;
  std::string message;

  // Keeps the first 240 characters (scalar values, not bytes) of the message.
  static PolicyError make(std::string_view code, std::string_view message);
  // The wrapped form of the recovery: the underlying code becomes the message.
  static PolicyError wrapped(std::string_view code, const PolicyError& underlying);
};

template <class T>
using PolicyResult = std::expected<T, PolicyError>;
using PolicyStatus = std::expected<void, PolicyError>;

inline std::unexpected<PolicyError> policy_fail(std::string_view code, std::string_view message) {
  return std::unexpected(PolicyError::make(code, message));
}

// The message cut to its first `limit` scalar values (bytes that are not UTF-8 count one each).
std::string cut_message(std::string_view message, std::size_t limit = max_message_chars);

// The operating system's description of an error number.
std::string system_error_text(int error_number);

}  // namespace wf::vistrel_policy
