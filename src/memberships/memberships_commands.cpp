// The memberships area's command table and its handlers. The notice answers on the main thread;
// the list waits on the membership daemons and the joins and leaves on child programs, so they
// run as tasks, their waiting on blocking workers. The joins and leaves take turns: each waits
// for the one before it to end.

#include <array>
#include <string>

#include "core/command_args.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "memberships/command_handlers.hpp"
#include "memberships/commands.hpp"
#include "memberships/guest_join.hpp"
#include "memberships/leave.hpp"
#include "memberships/listing.hpp"
#include "memberships/public_join.hpp"

namespace wf::memberships {

namespace {

using enum CommandKind;

// A task: the daemons are asked together on blocking workers, and the body waits for the last.
void memberships_list_command(PageCall&& call) { call.reply.ok(memberships_list()); }

struct MembershipIdArgs {
  std::string id;
  static constexpr auto fields =
      rec::table<MembershipIdArgs>("MembershipIdArgs", rec::field("id", &MembershipIdArgs::id));
};

void membership_notice_accept_command(PageCall&& call, MembershipIdArgs&& args) {
  call.reply.answer(membership_notice_accept(args.id));
}

void guest_pool_leave_command(PageCall&& call, MembershipIdArgs&& args) {
  call.reply.answer(
      run_blocking("guest_pool_leave", [id = std::move(args.id)] { return guest_pool_leave(id); }));
}

void public_pool_leave_command(PageCall&& call) {
  call.reply.answer(run_blocking("public_pool_leave", [] { return public_pool_leave(); }));
}

void guest_pool_join_command(PageCall&& call, GuestJoinArgs&& args) {
  call.reply.answer(run_blocking("guest_pool_join",
                                 [args = std::move(args)] { return guest_pool_join(args); }));
}

void public_pool_join_command(PageCall&& call) {
  call.reply.answer(run_blocking("public_pool_join", [] { return public_pool_join(); }));
}

constexpr auto table = std::to_array<CommandEntry>({
    {"memberships_list", async, &memberships_list_command},
    {"membership_notice_accept", sync, with_args<&membership_notice_accept_command>},
    {"guest_pool_join", async, with_args<&guest_pool_join_command>},
    {"guest_pool_leave", async, with_args<&guest_pool_leave_command>},
    {"public_pool_join", async, &public_pool_join_command},
    {"public_pool_leave", async, &public_pool_leave_command},
    {"pool_availability_subscribe", sync, with_args<&handlers::pool_availability_subscribe>},
    {"pool_availability_unsubscribe", sync, with_args<&handlers::pool_availability_unsubscribe>},
    {"membership_ask", async, with_args<&handlers::membership_ask>},
    {"home_ask", async, with_args<&handlers::home_ask>},
});

}  // namespace

CommandTable memberships_commands() { return table; }

}  // namespace wf::memberships
