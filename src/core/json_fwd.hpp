#pragma once
// The JSON value types by name only, for headers that pass values along without looking
// inside them; json_text.hpp brings the whole library where a file builds or reads values.

#include <nlohmann/json_fwd.hpp>

namespace wf::json {

using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

}  // namespace wf::json
