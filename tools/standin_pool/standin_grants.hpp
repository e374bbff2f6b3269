#pragma once
// The stand-in daemon's access grants: one declared tool and the grants made to it, the site
// keys it mints (they answer as the bot of the stand-in's social side), and the crews lists
// (empty: this build has no crews to show). Cards are rendered here with their digests, as the
// real daemon does, so the page's card, consent and grant road can be walked end to end.
//
// Not thread-safe on its own; the daemon calls it under its lock.

#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.hpp"

namespace wf::standin {

class StandinGrants {
 public:
  // The answer to a grants verb (tools-*, site-keys-*, crews-*), or nothing for
  // any other verb.
  std::optional<json::Value> answer(std::string_view verb, const json::Value& request);

  // The status answer's `tools` member.
  json::Value tool_view(const std::string& node_id) const;

 private:
  json::Value m_grants = json::Value::array();
  json::Value m_site_keys = json::Value::array();
  std::optional<std::string> m_label;
  unsigned m_counter = 0;
  std::string next_id();
};

}  // namespace wf::standin
