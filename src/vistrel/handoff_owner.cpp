/*
 * Builds the owner's control requests and sends them to the daemon through an OwnerLink. Approve,
 * revoke and status all pass through vistrel_owner_request, which lets through an ok object of the
 * control schema and reduces anything else to an error code. Revoke also empties the local handoff
 * slot, after the daemon has agreed.
 */
#include "vistrel/handoff_owner.hpp"

#include "vistrel/handoff_slot.hpp"

namespace wf::vistrel::handoff {

namespace {

json::Value owner_request(const char* verb) {
  return {{"schemaVersion", agent::control_schema}, {"verb", verb}};
}

// Limits which daemon text may become an error code here: at most 96 bytes of ASCII letters,
// digits and underscores, so a sentence with spaces is replaced by the general code.
bool acceptable_code(const std::string& code) {
  if (code.size() > 96) return false;
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

OwnerLink daemon_link() {
  return [](json::Value request, agent::Timeout timeout) {
    return agent::control_request_with_timeout(std::move(request), timeout);
  };
}

Result<json::Value> vistrel_owner_request(const OwnerLink& link, json::Value request) {
  auto answer = link(std::move(request), agent::Timeout::secs(5));
  if (!answer) return fail(std::move(answer.error()));
  if (!answer->is_object()) return fail("vistrel_handoff_invalid_response");
  auto schema = answer->find("schemaVersion");
  // Comparing the JSON value itself with a string makes a schemaVersion of another type differ
  // instead of failing on conversion.
  if (schema == answer->end() || *schema != std::string(agent::control_schema)) {
    return fail("vistrel_handoff_invalid_response");
  }
  auto status = answer->find("status");
  if (status != answer->end() && *status == "ok") return std::move(*answer);
  auto code = answer->find("code");
  if (code != answer->end() && code->is_string() && acceptable_code(code->get<std::string>())) {
    return fail(code->get<std::string>());
  }
  return fail("vistrel_handoff_unavailable");
}

Result<json::Value> owner_approve(const OwnerLink& link, const std::string& app_token_id,
                                  const std::string& request_id, const std::string& card_sha256,
                                  bool acknowledged) {
  json::Value request = owner_request("vistrel-handoff-approve");
  request["vistrel"] = {{"appTokenId", app_token_id},
                        {"requestId", request_id},
                        {"cardSha256", card_sha256},
                        {"acknowledged", acknowledged}};
  return vistrel_owner_request(link, std::move(request));
}

Result<json::Value> owner_revoke(const OwnerLink& link, const std::string& request_id) {
  json::Value request = owner_request("vistrel-handoff-revoke");
  request["vistrel"] = {{"requestId", request_id}};
  // The daemon goes first; if it refuses, the local slot stays as it was.
  auto answer = vistrel_owner_request(link, std::move(request));
  if (!answer) return answer;
  if (!uuid_shape(request_id)) return fail("vistrel_handoff_invalid_request");
  auto slot = current().lock();
  if (!slot) return fail("vistrel_handoff_unavailable");
  // A different handoff in the slot is left alone.
  if (**slot && (**slot)->requestId == request_id) {
    // Marking comes before the reset because it signals a running upload's cancel handle, which
    // the reset destroys along with the phase.
    mark_cancel_pending(***slot);
    (**slot).reset();
  }
  return answer;
}

Result<json::Value> owner_status(const OwnerLink& link) {
  return vistrel_owner_request(link, owner_request("vistrel-handoff-status"));
}

}  // namespace wf::vistrel::handoff
