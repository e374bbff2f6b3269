#pragma once
// The pool hub's message courier: what it holds for a recipient that is not reachable, for how
// long and within which budget. Read and written on the hub's operator API, so only the
// machine that holds the pool's hub can; elsewhere the hub client's refusal is the answer.
// Both answer {body, httpStatus}: any status is the page's to show.

#include <cstdint>

#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::social {

inline constexpr std::uint64_t courier_budget_max = 1099511627776ULL;  // 1 TiB
inline constexpr std::uint32_t courier_retention_min = 3600;           // one hour
inline constexpr std::uint32_t courier_retention_max = 2592000;        // thirty days

struct CourierWriteArgs {
  std::uint64_t budgetBytes = 0;
  std::uint32_t retentionSeconds = 0;
  static constexpr auto fields = rec::table<CourierWriteArgs>(
      "CourierWriteArgs", rec::field("budgetBytes", &CourierWriteArgs::budgetBytes),
      rec::field("retentionSeconds", &CourierWriteArgs::retentionSeconds));
};

Result<json::Value> messages_courier_read();
Result<json::Value> messages_courier_write(const CourierWriteArgs& args);

}  // namespace wf::social
