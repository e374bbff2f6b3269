#pragma once
// The one active handoff (CURRENT of the handoff) with its phase, the small operations every
// handoff step uses on it, the text shapes the steps check, and the native view
// "zelph.vistrel-handoff-native/1" every handoff command answers the page.
//
// The slot's lock is held only for short checks and changes, never across a gateway request, a
// daemon request or a blocking step, and never together with the file job's lock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "core/poison_lock.hpp"
#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel::handoff {

inline constexpr std::string_view native_schema = "zelph.vistrel-handoff-native/1";
inline constexpr std::string_view gateway_schema = "zelph.app-gateway/1";
inline constexpr std::string_view handoff_root = "/v1/app/vistrel/handoff/";

namespace phase {
struct Prepared {};
struct Uploading {
  std::uint64_t nextOffset = 0;
  std::uint64_t totalBytes = 0;
  std::optional<file::HandoffUploadCancel> cancel;
};
struct Ticket {
  std::string messageStatus;
  file::MonoClock::time_point expiry;
  std::optional<json::Value> receipt;
};
struct Failed {
  std::string code;
};
}  // namespace phase
using Phase = std::variant<phase::Prepared, phase::Uploading, phase::Ticket, phase::Failed>;

struct Active {
  std::string requestId;
  std::string appTokenId;
  file::HandoffPrepared prepared;
  std::string gatewayOrigin;
  std::string destinationDeviceId;
  std::string threadId;
  Phase phase;

  bool is(std::string_view request_id, std::string_view app_token_id) const {
    return requestId == request_id && appTokenId == app_token_id;
  }
};

using Slot = std::optional<Active>;
PoisonLock<Slot>& current();

enum class Installed { installed, occupied };
Result<Installed> install_active(Active active);
void fail_if_current(std::string_view request_id, std::string code);
// The caller holds the lock and the slot holds a handoff.
void mark_cancel_pending(Active& active);

// 36 bytes, "-" at 8, 13, 18 and 23, lower-case hexadecimal digits elsewhere.
bool uuid_shape(std::string_view text);
bool private_gateway_origin(std::string_view text);
bool prefixed_sha256(std::string_view text);

json::Value native_idle();
json::Value native_failed(const std::string& request_id, const std::string& code);
json::Value native_progress(const std::string& request_id, std::uint64_t next_offset,
                            std::uint64_t total_bytes);
json::Value native_cancelled(const std::string& request_id);

}  // namespace wf::vistrel::handoff
