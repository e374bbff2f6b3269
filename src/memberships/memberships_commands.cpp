// The memberships area's command table and its handlers. Every command here answers on the main
// thread; the leaves hold it while their child processes run.

#include <array>
#include <string>

#include "core/page_call.hpp"
#include "memberships/commands.hpp"
#include "memberships/leave.hpp"
#include "memberships/listing.hpp"

namespace wf::memberships {

namespace {

using enum CommandKind;

void memberships_list_command(PageCall&& call) { call.reply.ok(memberships_list()); }

void membership_notice_accept_command(PageCall&& call) {
  auto id = arg<std::string>(call, "id");
  if (!id) return call.reply.error(std::move(id.error()));
  call.reply.answer(membership_notice_accept(*id));
}

void guest_pool_leave_command(PageCall&& call) {
  auto id = arg<std::string>(call, "id");
  if (!id) return call.reply.error(std::move(id.error()));
  call.reply.answer(guest_pool_leave(*id));
}

void public_pool_leave_command(PageCall&& call) { call.reply.answer(public_pool_leave()); }

constexpr auto table = std::to_array<CommandEntry>({
    {"memberships_list", sync, &memberships_list_command},
    {"membership_notice_accept", sync, &membership_notice_accept_command},
    {"guest_pool_leave", sync, &guest_pool_leave_command},
    {"public_pool_leave", sync, &public_pool_leave_command},
});

}  // namespace

CommandTable memberships_commands() { return table; }

}  // namespace wf::memberships
