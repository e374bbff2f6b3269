#pragma once
// A friend's join code as a hub writes it for a pool: the prefix, then the base64url of the
// code's JSON naming the pool.

#include <string>

namespace wf::test {

std::string join_code(const std::string& pool_id);

}  // namespace wf::test
