#pragma once
// Screen approvals: the argument records of the seven commands and the answers they give in
// this build, where screen approval is unavailable. Nothing is read, sent or kept.

#include <cstdint>
#include <string>
#include <variant>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::grants::screen_approval {

struct Allowance {
  std::uint32_t rateLimitPerMinute = 0;
  std::uint32_t dailyCompletionTokenBudget = 0;
  std::uint32_t dailyJobBudget = 0;
  std::uint32_t lifetimeSeconds = 0;
  static constexpr auto fields = rec::table<Allowance>(
      "Allowance", rec::field("rateLimitPerMinute", &Allowance::rateLimitPerMinute),
      rec::field("dailyCompletionTokenBudget", &Allowance::dailyCompletionTokenBudget),
      rec::field("dailyJobBudget", &Allowance::dailyJobBudget),
      rec::field("lifetimeSeconds", &Allowance::lifetimeSeconds));
};

struct PrepareInput {
  std::string ceremonyId;
  std::string code;
  Allowance allowance;
  static constexpr auto fields = rec::table<PrepareInput>(
      "PrepareInput", rec::field("ceremonyId", &PrepareInput::ceremonyId),
      rec::field("code", &PrepareInput::code), rec::field("allowance", &PrepareInput::allowance));
};

enum class RenewAction { renew };

}  // namespace wf::grants::screen_approval

template <>
struct wf::rec::Words<wf::grants::screen_approval::RenewAction> {
  static constexpr std::array<std::string_view, 1> names{"renew"};
};

namespace wf::grants::screen_approval {

struct RenewInput {
  RenewAction action = RenewAction::renew;
  std::string predecessorId;
  std::string ceremonyId;
  std::string code;
  Allowance allowance;
  static constexpr auto fields = rec::table<RenewInput>(
      "RenewInput", rec::field("action", &RenewInput::action),
      rec::field("predecessorId", &RenewInput::predecessorId),
      rec::field("ceremonyId", &RenewInput::ceremonyId), rec::field("code", &RenewInput::code),
      rec::field("allowance", &RenewInput::allowance));
};

// A new approval or a renewal, without a tag: tried in that order.
struct PrepareRequest {
  std::variant<PrepareInput, RenewInput> form;
};

struct RevokeInput {
  std::string credentialId;
  static constexpr auto fields =
      rec::table<RevokeInput>("RevokeInput", rec::field("credentialId", &RevokeInput::credentialId));
};

// An operation on the scan-to-join code, tagged by its key `action`.
struct OfferRequest {
  enum class Action { show, read, withdraw } action = Action::show;
  std::string offerId;  // empty for show
};

// The one form every answer record of these commands takes in this build: `kind`, then
// `code`, written in that order.
struct KindAndCode {
  std::string kind;
  std::string code;
  static constexpr auto fields =
      rec::table<KindAndCode>("KindAndCode", rec::field("kind", &KindAndCode::kind),
                              rec::field("code", &KindAndCode::code));
};

// {kind: "unavailable", code: "unavailable"}.
KindAndCode unavailable_answer();
// {kind: "refused", code: "unavailable"}: the confirm's refusal.
KindAndCode confirm_refusal();

}  // namespace wf::grants::screen_approval

template <>
struct wf::rec::Codec<wf::grants::screen_approval::PrepareRequest> {
  static std::string expected() { return "enum PrepareRequest"; }
  static Result<wf::grants::screen_approval::PrepareRequest> decode(const Value& v);
};

template <>
struct wf::rec::Codec<wf::grants::screen_approval::OfferRequest> {
  static std::string expected() { return "internally tagged enum OfferRequest"; }
  static Result<wf::grants::screen_approval::OfferRequest> decode(const Value& v);
};
