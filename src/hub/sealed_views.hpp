#pragma once
// Two read-only operator views of sealed storage: the pool's sealed files (the first 100, no
// paging) and the pending keyring requests of devices. Both are {body, httpStatus} as the hub
// answered, any status.

#include <optional>
#include <string>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

// The request paths, with the pool id as a query value when the target names one.
std::string sealed_files_path(const std::optional<std::string>& pool_id);
std::string keyring_requests_path(const std::optional<std::string>& pool_id);

Result<json::Value> sealed_files();
Result<json::Value> keyring_requests();

}  // namespace wf::hub
