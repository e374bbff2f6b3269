/*
 * Reads and writes the courier settings of the one pool named in the hub configuration. Both calls
 * build the same path through courier_path(), send an authenticated request and hand body and
 * status to hub::pass_through without judging the status.
 */
#include "social/courier.hpp"

#include <string>

#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"

namespace wf::social {

namespace {

// The courier path of the configured pool; the pool identifier comes from this machine's own
// hub configuration.
Result<std::string> courier_path() {
  auto target = hub::hub_target();
  if (!target) return fail(std::move(target.error()));
  // A configuration can load and still lack a pool, so this is a separate refusal from the one
  // above.
  if (!target->pool_id) return fail("the hub configuration names no pool yet");
  return "v1/operator/pools/" + *target->pool_id + "/message-courier";
}

}  // namespace

Result<json::Value> messages_courier_read() {
  auto path = courier_path();
  if (!path) return fail(std::move(path.error()));
  auto got = hub::authenticated_get(*path, hub::large_answer_limit);
  if (!got) return fail(std::move(got.error()));
  return hub::pass_through(std::move(got->body), got->status);
}

Result<json::Value> messages_courier_write(const CourierWriteArgs& args) {
  // Both ranges are checked before the configuration is read, so a bad value is reported even
  // without a pool. A budget of 0 passes.
  if (args.budgetBytes > courier_budget_max) return fail("the courier budget is 0 through 1 TiB");
  // Both ends are allowed: 3600 and 2592000 pass, 3599 does not. The struct's default of 0 is
  // refused too.
  if (args.retentionSeconds < courier_retention_min ||
      args.retentionSeconds > courier_retention_max) {
    return fail("the courier retention is one hour through thirty days");
  }
  auto path = courier_path();
  if (!path) return fail(std::move(path.error()));
  json::Value body = {{"budgetBytes", args.budgetBytes},
                      {"retentionSeconds", args.retentionSeconds}};
  auto sent = hub::authenticated_send("PUT", *path, body);
  if (!sent) return fail(std::move(sent.error()));
  return hub::pass_through(std::move(sent->body), sent->status);
}

}  // namespace wf::social
