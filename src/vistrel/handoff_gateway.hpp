#pragma once
// The two plain requests about an existing handoff that several steps share: where it stands
// (GET on its path) and its revoke (DELETE on the same path), both signed with the app token
// the handoff was prepared under and both read strictly. Neither touches the handoff slot.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "vistrel/app_client.hpp"

namespace wf::vistrel::handoff {

struct Operation {
  std::string schemaVersion;
  std::string status;
  std::optional<std::string> requestId;
  std::optional<std::uint64_t> nextOffset;
  std::optional<std::uint64_t> totalBytes;
};

bool valid_operation_shape(const Operation& operation);

Result<Operation> remote_status(VistrelAppClient& client, const std::string& request_id,
                                const std::string& app_token_id, GatewayLink* link = nullptr);
Status revoke_remote(VistrelAppClient& client, const std::string& request_id,
                     const std::string& app_token_id);

}  // namespace wf::vistrel::handoff
