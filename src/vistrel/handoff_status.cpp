/*
 * Answers the page's status and cancel commands from the slot and the gateway. Status answers
 * failed and uploading handoffs locally; for the prepared and ticket phases it copies the ids,
 * releases the lock, asks the gateway, then locks again and checks that the same handoff is still
 * there. The stored receipt is handed out at most once. Cancel marks the handoff first, revokes it
 * remotely and then empties the slot.
 */
#include "vistrel/handoff_status.hpp"

#include <array>

#include "vistrel/handoff_gateway.hpp"
#include "vistrel/handoff_slot.hpp"
#include "vistrel/qr_picture.hpp"

namespace wf::vistrel::handoff {

namespace {

// Errors after which the handoff cannot go on. Any other error leaves the phase unchanged, so the
// next status call asks the gateway again.
constexpr auto ending_codes = std::to_array<std::string_view>({
    "app_token_invalid", "vistrel_handoff_stale", "vistrel_handoff_expired",
    "vistrel_handoff_wrong_app", "vistrel_app_not_connected", "vistrel_app_credential_changed",
    "vistrel_handoff_permission_revoked"});

bool ends_handoff(std::string_view code) {
  for (std::string_view ending : ending_codes) {
    if (code == ending) return true;
  }
  return false;
}

// An absent number becomes JSON null, so the key stays in the view.
json::Value optional_number(const std::optional<std::uint64_t>& value) {
  return value ? json::Value(*value) : json::Value();
}

// Adds the QR picture of the ticket link when the view carries one of at most 2,048 bytes.
Result<json::Value> with_picture(json::Value view) {
  auto handoff = view.find("handoff");
  if (handoff == view.end() || !handoff->is_object() || handoff->empty()) return view;
  auto link = handoff->find("link");
  if (link == handoff->end() || !link->is_string() ||
      link->get_ref<const std::string&>().size() > 2048) {
    return view;
  }
  auto picture = qr_picture(link->get_ref<const std::string&>());
  if (!picture) return fail(std::move(picture.error()));
  view["qr"] = std::move(*picture);
  return view;
}

}  // namespace

Result<json::Value> handoff_status(VistrelAppClient& client) {
  std::string request_id;
  std::string app_token_id;
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_handoff_unavailable");
    if (!**slot) return native_idle();
    Active& active = ***slot;
    if (const auto* failed = std::get_if<phase::Failed>(&active.phase)) {
      return native_failed(active.requestId, failed->code);
    }
    if (const auto* up = std::get_if<phase::Uploading>(&active.phase)) {
      return native_progress(active.requestId, up->nextOffset, up->totalBytes);
    }
    if (auto* ticket = std::get_if<phase::Ticket>(&active.phase)) {
      // An expired receipt is dropped before the request, so it goes even when the gateway cannot
      // be reached.
      if (file::MonoClock::now() >= ticket->expiry) ticket->receipt.reset();
    }
    request_id = active.requestId;
    app_token_id = active.appTokenId;
  }

  auto op = remote_status(client, request_id, app_token_id);
  if (!op) {
    if (ends_handoff(op.error())) fail_if_current(request_id, op.error());
    return fail(std::move(op.error()));
  }

  json::Value view;
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_handoff_unavailable");
    // The lock was free during the request, so the slot may now be empty or hold another handoff,
    // to which this answer does not apply.
    if (!**slot || !(**slot)->is(request_id, app_token_id)) return fail("vistrel_handoff_stale");
    auto* ticket = std::get_if<phase::Ticket>(&(**slot)->phase);
    // The expiry is tested again because time passed during the request; the gateway must also
    // still report the ticket as ready.
    if (ticket != nullptr && op->status == "ticket-ready" &&
        file::MonoClock::now() < ticket->expiry && ticket->receipt) {
      json::Value receipt = std::move(*ticket->receipt);
      // Moving the value out leaves the optional filled, so the reset is what makes later calls
      // take the other branch.
      ticket->receipt.reset();
      view = {{"handoff", std::move(receipt)},
              {"messageStatus", ticket->messageStatus},
              {"requestId", request_id},
              {"schemaVersion", native_schema},
              {"status", "ticket-ready"}};
    } else {
      // Reached when the gateway reports another status, the ticket has expired or the receipt is
      // already gone; what is left of it is discarded.
      if (ticket != nullptr) ticket->receipt.reset();
      view = {{"nextOffset", optional_number(op->nextOffset)},
              {"requestId", request_id},
              {"schemaVersion", native_schema},
              {"status", op->status},
              {"totalBytes", optional_number(op->totalBytes)}};
    }
  }
  return with_picture(std::move(view));
}

Result<json::Value> handoff_cancel(VistrelAppClient& client) {
  std::string request_id;
  std::string app_token_id;
  {
    auto slot = current().lock();
    if (!slot) return fail("vistrel_handoff_unavailable");
    if (!**slot) return native_idle();
    // Marked before the revoke so that a running upload is told to stop. If the revoke fails, the
    // handoff stays in the slot as failed with the cancel-pending code, and a further cancel tries
    // again.
    mark_cancel_pending(***slot);
    request_id = (**slot)->requestId;
    app_token_id = (**slot)->appTokenId;
  }
  auto revoked = revoke_remote(client, request_id, app_token_id);
  // Expired and stale both count as already ended at the gateway, so the local handoff can be
  // removed.
  if (!revoked && revoked.error() != "vistrel_handoff_expired" &&
      revoked.error() != "vistrel_handoff_stale") {
    return fail(std::move(revoked.error()));
  }
  {
    auto slot = current().lock();
    // Both ids are compared again, so a handoff installed during the revoke is not removed.
    if (slot && **slot && (**slot)->is(request_id, app_token_id)) (**slot).reset();
  }
  return native_cancelled(request_id);
}

}  // namespace wf::vistrel::handoff
