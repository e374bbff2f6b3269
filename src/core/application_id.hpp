#pragma once
// The application identifier: the reverse-domain name the application context declares and
// the name of the one-app lock file.

#include <string_view>

namespace wf {

inline constexpr std::string_view application_identifier = "com.wendlefax.app";

}  // namespace wf
