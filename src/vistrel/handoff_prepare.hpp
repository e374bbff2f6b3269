#pragma once
// The first step of every handoff: ask the gateway to prepare a handoff of the prepared file
// to one of the owner's devices, check its review strictly against what was asked and what was
// prepared, claim the file, install the handoff in its prepared phase and answer the page a
// view of the review. Without a prepared file (always, in this build) it ends before the
// gateway is asked.

#include <string>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "vistrel/app_client.hpp"
#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel::handoff {

Result<json::Value> prepare(VistrelAppClient& client, const std::string& destination_device_id);

// The gateway's answer, read as its envelope and checked: nothing when it passes.
Status validate_prepare(const json::Value& answer, const std::string& signing_token_id,
                        const std::string& destination_device_id,
                        const file::HandoffPrepared& prepared);

}  // namespace wf::vistrel::handoff
