#pragma once
// The standard reason phrase of an HTTP status, for sentences that name a hub's answer the
// way a browser would ("401 Unauthorized").

#include <cstdint>
#include <string>
#include <string_view>

namespace wf {

// The reason phrase of a registered status; empty text for one without a phrase.
std::string_view http_reason(std::uint16_t status);

// The status as a number, a blank and its phrase ("503 Service Unavailable"); the number alone
// when the status has no phrase.
std::string http_status_text(std::uint16_t status);

}  // namespace wf
