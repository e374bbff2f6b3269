#pragma once
// The pool's language models as the hub sees them: the registered models, the catalog of
// installable ones with their install state, and the request to install one catalog model.
// The download, digest check and registration are the hub's own work; these only read and
// ask, and hand the hub's status and JSON body on as data.

#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::string_view no_pool_yet_text = "the hub configuration names no pool yet";
inline constexpr std::string_view catalog_id_text = "the catalog id is not a lowercase slug";

// GET v1/operator/models?poolId={pool}, bounded at 4 MiB; {body, httpStatus, hubUrl, poolId}.
// A target without a pool is refused before anything is sent.
Result<json::Value> hub_models();

// GET v1/operator/model-catalog?poolId={pool} (without the query when the target names no
// pool), bounded at 4 MiB; {body, httpStatus, hubUrl}.
Result<json::Value> hub_model_catalog();

// POST v1/operator/model-installs with {acceptLicense, catalogId}; {body, httpStatus}. The
// catalog id is checked before anything is sent.
Result<json::Value> hub_model_install(std::string_view catalog_id, bool accept_license);

// 2 to 120 bytes, each a-z, 0-9, "-", "." or "_"; else catalog_id_text.
Status validate_catalog_id(std::string_view catalog_id);

}  // namespace wf::hub
