// The availability commands: both answer at once on the main thread; the loops run as tasks.

#include "core/page_call.hpp"
#include "memberships/availability_subscriptions.hpp"
#include "memberships/command_handlers.hpp"

namespace wf::memberships::handlers {

void pool_availability_subscribe(PageCall&& call, SubscriptionArgs&& args) {
  call.reply.answer(AvailabilitySubscriptions::shared().subscribe(args.id, *call.services));
}

void pool_availability_unsubscribe(PageCall&& call, SubscriptionArgs&& args) {
  call.reply.ok(AvailabilitySubscriptions::shared().unsubscribe(args.id));
}

}  // namespace wf::memberships::handlers
