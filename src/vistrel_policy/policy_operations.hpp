#pragma once
// The policy work behind the page's read, preview and commit: each opens the store afresh,
// runs its checks in a fixed order and gives a value or the first PolicyError. Blocking
// file-system work (a commit syncs three times and may wait 250 ms for the lock).

#include <string>

#include "file_store.hpp"
#include "policy_card.hpp"

namespace wf::vistrel_policy {

PolicyResult<PolicyView> read_current_policy(const FileStore& store);

PolicyResult<PolicyPreview> preview_policy(const FileStore& store, const PolicyVersion& expected,
                                           PolicyInput proposed);

PolicyResult<PolicyView> commit_policy(const FileStore& store, const PolicyVersion& expected,
                                       PolicyInput proposed, const std::string& card_sha256,
                                       bool acknowledged);

// The same three on the store of the personal directory.
PolicyResult<PolicyView> read_current_policy();
PolicyResult<PolicyPreview> preview_policy(const PolicyVersion& expected, PolicyInput proposed);
PolicyResult<PolicyView> commit_policy(const PolicyVersion& expected, PolicyInput proposed,
                                       const std::string& card_sha256, bool acknowledged);

}  // namespace wf::vistrel_policy
