#include "hub/sealed_views.hpp"

#include <utility>

#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"
#include "hub/query_text.hpp"

namespace wf::hub {
namespace {

// The target is resolved first so that a device without a hub is told so before anything
// else; authenticated_get resolves it again and requires the hub home.
// The pool id is encoded as a query value: a pool id is a uuid, which encoding leaves as it
// is, and the encoding keeps any other configured text from adding pairs of its own.
Result<json::Value> operator_view(std::string (*path_of)(const std::optional<std::string>&)) {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  auto got = authenticated_get(path_of(target->pool_id), large_answer_limit);
  if (!got) return fail(std::move(got.error()));
  return pass_through(std::move(got->body), got->status);
}

}  // namespace

std::string sealed_files_path(const std::optional<std::string>& pool_id) {
  if (!pool_id) return "v1/operator/sealed-files?limit=100";
  return "v1/operator/sealed-files?poolId=" + form_urlencoded(*pool_id) + "&limit=100";
}

std::string keyring_requests_path(const std::optional<std::string>& pool_id) {
  if (!pool_id) return "v1/operator/keyring-requests";
  return "v1/operator/keyring-requests?poolId=" + form_urlencoded(*pool_id);
}

Result<json::Value> sealed_files() { return operator_view(&sealed_files_path); }

Result<json::Value> keyring_requests() { return operator_view(&keyring_requests_path); }

}  // namespace wf::hub
