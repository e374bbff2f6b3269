/*
 * Connects the names of the guest panel commands to the functions that talk to the hub. Each
 * handler packs its arguments into a closure, gives that to `run_blocking` and hands the result to
 * the call's reply, so the handler itself does no network work. Argument ranges are not checked
 * here.
 */
#include "hub/guest_commands.hpp"

#include <array>
#include <utility>

#include "core/command_args.hpp"
#include "core/task_runtime.hpp"
#include "hub/guest_requests.hpp"
#include "hub/node_requests.hpp"

namespace wf::hub {
namespace {

void guest_invitation_new_handler(PageCall&& call, GuestInvitationArgs&& args) {
  GuestInvitationRequest request{args.expiresInSeconds, args.tiers, std::move(args.label)};
  // The closure owns the request, so it does not depend on `args` after the handler has returned.
  call.reply.answer(run_blocking("guest_invitation_new", [r = std::move(request)] {
    return guest_invitation_new(r);
  }));
}

void guests_list_handler(PageCall&& call) {
  call.reply.answer(run_blocking("guests_list", [] { return guests_list(); }));
}

void guest_serving_read_handler(PageCall&& call) {
  call.reply.answer(run_blocking("guest_serving_read", [] { return guest_serving_read(); }));
}

void guest_admit_handler(PageCall&& call, GuestNodeArgs&& args) {
  call.reply.answer(run_blocking(
      "guest_admit", [id = std::move(args.nodeId)] { return guest_admit(id); }));
}

void guest_revoke_handler(PageCall&& call, GuestNodeArgs&& args) {
  call.reply.answer(run_blocking(
      "guest_revoke", [id = std::move(args.nodeId)] { return guest_revoke(id); }));
}

void guest_serving_post_handler(PageCall&& call, GuestServingArgs&& args) {
  call.reply.answer(run_blocking("guest_serving_post", [a = std::move(args)] {
    return guest_serving_post(a.servingSet, a.requestCeilingPercent);
  }));
}

// Handlers that take arguments are wrapped in `with_args`, the others are entered directly. The
// name in each entry is repeated as the label its handler gives to `run_blocking`; keep the two
// alike when renaming.
constexpr std::array table{
    CommandEntry{"guest_invitation_new", CommandKind::async,
                 with_args<&guest_invitation_new_handler>},
    CommandEntry{"guests_list", CommandKind::async, &guests_list_handler},
    CommandEntry{"guest_serving_read", CommandKind::async, &guest_serving_read_handler},
    CommandEntry{"guest_serving_post", CommandKind::async, with_args<&guest_serving_post_handler>},
    CommandEntry{"guest_admit", CommandKind::async, with_args<&guest_admit_handler>},
    CommandEntry{"guest_revoke", CommandKind::async, with_args<&guest_revoke_handler>},
};

}  // namespace

CommandTable guest_commands() { return table; }

}  // namespace wf::hub
