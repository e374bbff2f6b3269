#pragma once
// The keys of a list of happenings, in order, for comparing with the keys a test expects.

#include <string>
#include <vector>

#include "shell/watchers/notification_tracker.hpp"

namespace wf::test {

inline std::vector<std::string> keys_of(const std::vector<shell::Happening>& list) {
  std::vector<std::string> out;
  for (const auto& h : list) out.push_back(h.key);
  return out;
}

}  // namespace wf::test
