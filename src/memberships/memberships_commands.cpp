// The memberships area's command table and its handlers. The list and the notice answer on the
// main thread; the joins and leaves wait on child programs and run as tasks, their ceremonies on
// a blocking worker.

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
    {"memberships_list", sync, &memberships_list_command},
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
