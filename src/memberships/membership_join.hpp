#pragma once
// The part a guest join and the Lunderby join share: the membership's private root made, the
// agent's `join` run inside it with the code on its standard input, and the root taken away
// again when the join does not end in a registry entry.
//
// A join that fails after the root was made removes the root, so the next try starts clean and
// no identity is ever left on disk without a registry entry that a leave could find.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::memberships {

inline constexpr std::string_view no_join_receipt = "the join ceremony printed no receipt";

struct MembershipPlace {
  std::filesystem::path root;
  std::string socket_path;
};

// The root and socket of the membership, the personal directories made, the root created
// (0700 for every directory made) and checked to hold no identity yet.
Result<MembershipPlace> prepare_membership_root(std::string_view id);

// Runs the agent's `join` with the membership environment of the root and the citizenship, the
// trimmed code and one line feed on its standard input. Gives the receipt, or the failure words:
// "could not start the join ceremony: {e}", the I/O error's own text, `refused_prefix` with the
// agent's error output, or "the join ceremony printed no receipt". The code never appears in
// the words: an agent that echoes it has it replaced.
Result<json::Value> run_membership_join(const std::filesystem::path& root,
                                        std::string_view citizenship, std::string_view code,
                                        std::string_view refused_prefix);

// Removes a membership root made by a join that failed; a failure to remove is logged.
void discard_membership_root(const std::filesystem::path& root);

// A text member of an object, or nothing when it is absent or of another type.
std::optional<std::string> text_member(const json::Value& object, std::string_view key);

}  // namespace wf::memberships
