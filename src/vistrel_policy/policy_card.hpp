#pragma once
// The permission card: the plain-text page the owner reads and acknowledges before choices
// are saved, and its digest, which the commit compares to prove that it saves exactly the
// reviewed choices. A pure function of the choices.

#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "policy_input.hpp"
#include "policy_view.hpp"

namespace wf::vistrel_policy {

inline constexpr std::string_view card_schema = "zelph.vistrel-policy-card/1";

struct PolicyCard {
  std::string schema_version;
  std::string rendered;
  std::string sha256;
};

// What the preview answers.
struct PolicyPreview {
  PolicyVersion version;
  PolicyInput configured;
  EffectivePolicy effective;
  PolicyCard card;
};

// SHA-256 as 64 lower-case hexadecimal digits, no prefix.
std::string sha256_hex(std::string_view bytes);

PolicyCard render_card(const PolicyInput& choices);

json::Ordered write_card(const PolicyCard& card);
json::Ordered write_preview(const PolicyPreview& preview);

}  // namespace wf::vistrel_policy
