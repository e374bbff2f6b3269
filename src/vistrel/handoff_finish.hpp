#pragma once
// Finishing a handoff once the upload source reached its end: the digest of the uploaded bytes
// against the prepared file, the finish request, the gateway's receipt and note checked against
// everything the handoff was prepared with, and the ticket phase (expiring 120 seconds after it
// is stored) from which the status view shows the ticket link and its QR picture.

#include <string>
#include <utility>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "vistrel/app_client.hpp"
#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel::handoff {

Status finish_step(VistrelAppClient& client, file::HandoffUploadSource source,
                   const file::HandoffPrepared& prepared, const std::string& request_id,
                   const std::string& app_token_id, GatewayLink* link = nullptr);

struct FinishExpect {
  std::string requestId;
  std::string sha256;
  std::uint64_t sizeBytes = 0;
  std::string mime;
  file::SourceClock clock;
  std::string gatewayOrigin;
  std::string destinationDeviceId;
  std::string threadId;
};

// The copy of the answer's handoff member and its messageStatus, or
// "vistrel_handoff_invalid_response".
Result<std::pair<json::Value, std::string>> parse_finish(const json::Value& answer,
                                                         const FinishExpect& expect);

}  // namespace wf::vistrel::handoff
