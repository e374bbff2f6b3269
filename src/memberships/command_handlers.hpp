/*
 * Declares the argument records of four page commands and the handlers that receive them. Each
 * record carries a table pairing every argument's name with the member that holds it, so a new
 * member needs its own entry there. Handlers take the call and the arguments as rvalues and return
 * nothing.
 */
#pragma once
// Handlers of the memberships table that live beside their own modules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command_args.hpp"

namespace wf::memberships::handlers {

struct SubscriptionArgs {
  std::string id;
  static constexpr auto fields =
      rec::table<SubscriptionArgs>("SubscriptionArgs", rec::field("id", &SubscriptionArgs::id));
};

void pool_availability_subscribe(PageCall&& call, SubscriptionArgs&& args);
void pool_availability_unsubscribe(PageCall&& call, SubscriptionArgs&& args);

struct MembershipAskArgs {
  std::string askId;
  std::string id;
  std::string prompt;
  // Unsigned, so no negative limit can be held; the daemon's start request brings its own limit
  // into 1 to 4096.
  std::uint32_t maxTokens = 0;
  static constexpr auto fields = rec::table<MembershipAskArgs>(
      "MembershipAskArgs", rec::field("askId", &MembershipAskArgs::askId),
      rec::field("id", &MembershipAskArgs::id), rec::field("prompt", &MembershipAskArgs::prompt),
      rec::field("maxTokens", &MembershipAskArgs::maxTokens));
};

struct HomeAskArgs {
  std::string askId;
  std::string prompt;
  std::uint32_t maxTokens = 0;
  std::vector<std::string> collections;
  // Unset is a valid choice of its own: check_model_digest accepts it just as it accepts
  // "pool/auto".
  std::optional<std::string> modelDigest;
  static constexpr auto fields = rec::table<HomeAskArgs>(
      "HomeAskArgs", rec::field("askId", &HomeAskArgs::askId),
      rec::field("prompt", &HomeAskArgs::prompt), rec::field("maxTokens", &HomeAskArgs::maxTokens),
      rec::field("collections", &HomeAskArgs::collections),
      rec::field("modelDigest", &HomeAskArgs::modelDigest));
};

void membership_ask(PageCall&& call, MembershipAskArgs&& args);
void home_ask(PageCall&& call, HomeAskArgs&& args);

}  // namespace wf::memberships::handlers
