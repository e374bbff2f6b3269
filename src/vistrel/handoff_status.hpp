#pragma once
// Where the one active handoff stands, for the page's poll: from the slot when it alone can
// tell, from the gateway otherwise; the ticket receipt with its QR picture is answered at most
// once per finished handoff. And the owner's cancel of the handoff in any phase.

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "vistrel/app_client.hpp"

namespace wf::vistrel::handoff {

Result<json::Value> handoff_status(VistrelAppClient& client);
Result<json::Value> handoff_cancel(VistrelAppClient& client);

}  // namespace wf::vistrel::handoff
