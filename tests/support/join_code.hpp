#pragma once
// A friend's join code as a hub writes it for a pool: the prefix, then the base64url of the
// code's JSON naming the pool.

#include <string>
#include <string_view>

namespace wf::test {

std::string join_code(const std::string& pool_id);

// Bytes in base64url without padding, as a join code carries its JSON (a test may wrap other
// bytes the same way).
std::string join_code_base64url(std::string_view bytes);

}  // namespace wf::test
