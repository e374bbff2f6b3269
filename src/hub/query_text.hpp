#pragma once
// Values placed into a request's query are encoded the way an HTML form encodes them
// (application/x-www-form-urlencoded), so that no value can end its pair or start another.

#include <string>
#include <string_view>

namespace wf::hub {

// ASCII letters, digits and "*-._" stay; a space becomes "+"; every other byte becomes "%XX"
// with upper-case hex digits.
std::string form_urlencoded(std::string_view value);

}  // namespace wf::hub
