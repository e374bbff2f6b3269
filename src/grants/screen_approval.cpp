/*
 * Supplies the fixed answers of the screen-approval commands and decodes the two argument forms
 * that a plain field table cannot describe. One form carries no tag and is found by trying its
 * shapes in turn; the other is told apart by its `action` word. Both decoders return either a
 * filled record or a refusal text, and keep no state between calls.
 */
#include "grants/screen_approval.hpp"

namespace wf::grants::screen_approval {

KindAndCode unavailable_answer() { return {"unavailable", "unavailable"}; }

KindAndCode confirm_refusal() { return {"refused", "unavailable"}; }

}  // namespace wf::grants::screen_approval

namespace wf::rec {

namespace sa = wf::grants::screen_approval;

// A renewal has all the keys of a new approval plus `action` and `predecessorId`, so it gets to
// the second try only when the first decode refuses those extra keys. The errors of both tries are
// dropped for one common text.
Result<sa::PrepareRequest> Codec<sa::PrepareRequest>::decode(const Value& v) {
  if (auto input = Codec<sa::PrepareInput>::decode(v)) return sa::PrepareRequest{std::move(*input)};
  if (auto renew = Codec<sa::RenewInput>::decode(v)) return sa::PrepareRequest{std::move(*renew)};
  return fail("data did not match any variant of untagged enum PrepareRequest");
}

Result<sa::OfferRequest> Codec<sa::OfferRequest>::decode(const Value& v) {
  if (!v.is_object()) return fail(invalid_type(v, expected()));
  const auto action = v.find("action");
  if (action == v.end()) return fail("missing field `action`");
  if (!action->is_string()) return fail(invalid_type(*action, "variant identifier"));
  // Used for the refusal text only; the matching is done by the comparisons below, so a new word
  // must be added in both places.
  static constexpr std::array<std::string_view, 3> names{"show", "read", "withdraw"};
  const auto& word = action->get_ref<const std::string&>();
  sa::OfferRequest out;
  if (word == "show") {
    out.action = sa::OfferRequest::Action::show;
    // `show` takes no other key: {"action":"show","offerId":"x"} is refused, which keeps offerId
    // empty for this action.
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() != "action") return fail("unknown field `" + it.key() + "`, there are no fields");
    }
    return out;
  }
  if (word != "read" && word != "withdraw") {
    return fail(unknown_variant(word, names.data(), names.size()));
  }
  // The check above has left two words, so whatever is not `read` is `withdraw`.
  out.action = word == "read" ? sa::OfferRequest::Action::read : sa::OfferRequest::Action::withdraw;
  // Unknown keys are looked for before offerId, so {"action":"read","id":"x"} is refused for `id`,
  // not for the missing offerId.
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() != "action" && it.key() != "offerId") {
      static constexpr std::array<std::string_view, 1> fields{"offerId"};
      return fail(unknown_field(it.key(), fields.data(), fields.size()));
    }
  }
  const auto offer = v.find("offerId");
  if (offer == v.end()) return fail("missing field `offerId`");
  auto id = Codec<std::string>::decode(*offer);
  if (!id) return fail(std::move(id.error()));
  out.offerId = std::move(*id);
  return out;
}

}  // namespace wf::rec
