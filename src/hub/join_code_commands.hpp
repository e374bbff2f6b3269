#pragma once
// The page command that mints a join code ("Mint a join code" on the Network card). Its body
// is a task on the runtime; the files and the hub are read on the blocking pool.

#include <cstdint>

#include "core/page_call.hpp"

namespace wf::hub::handlers {

struct JoinCodeArgs {
  std::uint32_t expiresInSeconds = 0;
  static constexpr auto fields = rec::table<JoinCodeArgs>(
      "JoinCodeArgs", rec::field("expiresInSeconds", &JoinCodeArgs::expiresInSeconds));
};

void hub_join_code_new(PageCall&& call, JoinCodeArgs&& args);

}  // namespace wf::hub::handlers
