#pragma once
// Reading and writing JSON text. Values the native side builds are nlohmann::json, whose
// objects keep their keys in ascending byte order; records that keep a declared order are
// encoded into ordered_json (see record.hpp).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"
#include "core/result.hpp"

namespace wf::json {

// The deepest nesting a reader accepts: arrays and objects nested this deep or deeper are
// refused.
inline constexpr int max_depth = 128;

// Parses exactly one JSON value. Refuses malformed text, anything but white space after the
// value, a key repeated within one object ("duplicate field `k`") and nesting of max_depth
// levels or more. Integers stay integers (1 is not 1.0).
Result<Value> parse(std::string_view text);

// Compact text of a value: no spaces, UTF-8 as is. Never throws; invalid UTF-8 inside strings
// is replaced.
std::string compact(const Value& value);
std::string compact(const Ordered& value);

// Pretty text: two-space indent, {} and [] for empty containers, no trailing newline.
std::string pretty(const Value& value);
std::string pretty(const Ordered& value);

// Equality as readings are compared: an integer never equals a float (1 is not 1.0);
// integers compare by value whatever their signedness; objects and arrays member by member.
bool same(const Value& a, const Value& b);

// Converts a sorted value into an ordered one, keeping the sorted order.
Ordered to_ordered(const Value& value);
Value from_ordered(const Ordered& value);

}  // namespace wf::json
