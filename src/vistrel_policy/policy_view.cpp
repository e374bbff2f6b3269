/*
 * Builds the view of the policy store that callers receive and turns it into ordered JSON. A
 * stored record with the digest of its bytes gives a configured view, and without one the default
 * values of PolicyView stand. The effective part comes from that type's default initializer in
 * both cases, so saved choices have no influence on it.
 */
#include "policy_view.hpp"

namespace wf::vistrel_policy {

EffectivePolicy EffectivePolicy::unavailable() {
  EffectivePolicy out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The code carries the capability's name, so "media" gives "vistrel_media_disabled".
    out.capabilities[i] = {false, "vistrel_" + std::string(names[i]) + "_disabled"};
  }
  return out;
}

// The digest is stored as given: commit_recovery passes bare hex here, without the "sha256:"
// prefix of an observation.
PolicyView view_from_record(PolicyRecord record, std::string digest) {
  PolicyView view;
  view.state = PolicyView::State::configured;
  view.version = {record.revision, std::move(digest)};
  view.configured = std::move(record.policy);
  return view;
}

PolicyView missing_view() { return PolicyView{}; }

json::Ordered write_version(const PolicyVersion& version) {
  json::Ordered out = json::Ordered::object();
  out["revision"] = version.revision;
  out["fileSha256"] = version.file_sha256;
  return out;
}

json::Ordered write_effective(const EffectivePolicy& effective) {
  json::Ordered out = json::Ordered::object();
  for (std::size_t i = 0; i < EffectivePolicy::names.size(); ++i) {
    json::Ordered one = json::Ordered::object();
    one["available"] = effective.capabilities[i].available;
    one["code"] = effective.capabilities[i].code;
    out[std::string(EffectivePolicy::names[i])] = std::move(one);
  }
  return out;
}

json::Ordered write_view(const PolicyView& view) {
  json::Ordered out = json::Ordered::object();
  out["state"] = view.state == PolicyView::State::configured ? "configured" : "missing";
  out["version"] = write_version(view.version);
  out["configured"] = write_policy(view.configured);
  out["effective"] = write_effective(view.effective);
  return out;
}

}  // namespace wf::vistrel_policy
